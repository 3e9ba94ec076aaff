// The GIF decoder and encoder of the picture codec (giflib).
//
// An animated GIF is shown as the frame that stays longest on screen: the first frame
// with the longest delay, composed over the frames before it as a viewer shows it
// (transparent pixels, the three disposal methods). A first pass reads only the delays
// and skips the pixel data, a second composes the frames up to the chosen one, so a file
// of many frames never costs more than one canvas. Pixels that no frame covers, and
// transparent ones, are laid over white.
//
// Encoding writes one frame: palette pictures with their palette, other pictures reduced
// to 256 colours.

#include "picture/picture_codec.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <gif_lib.h>

namespace tavrilo::picture::codec_detail {
namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  if (count <= 0) return 0;
  const std::size_t available = reader->bytes.size() - reader->position;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), available);
  std::memcpy(out, reader->bytes.data() + reader->position, n);
  reader->position += n;
  return static_cast<int>(n);
}

// An open decoder, closed when it goes.
class GifInput {
 public:
  explicit GifInput(std::span<const std::uint8_t> bytes) : reader_{bytes, 0} {
    int error = 0;
    gif_ = DGifOpen(&reader_, read_bytes, &error);
  }
  ~GifInput() {
    if (gif_) {
      int error = 0;
      DGifCloseFile(gif_, &error);
    }
  }
  GifInput(const GifInput&) = delete;
  GifInput& operator=(const GifInput&) = delete;
  GifFileType* get() const { return gif_; }

 private:
  Reader reader_;
  GifFileType* gif_ = nullptr;
};

// Skips the compressed pixel data of the frame whose descriptor was just read.
bool skip_frame_data(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
  while (block != nullptr) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// Reads an extension; a graphics control block updates `control`.
bool read_extension(GifFileType* gif, GraphicsControlBlock& control, bool& has_control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) has_control = true;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

bool frame_size_ok(const GifImageDesc& image) {
  return image.Width >= 0 && image.Height >= 0 &&
         static_cast<std::int64_t>(image.Width) * image.Height <= kMaxPicturePixels;
}

// First pass: the index of the first frame with the longest delay among the frames that
// are complete. -1 when the file has no complete frame.
int choose_frame(std::span<const std::uint8_t> bytes) {
  GifInput input(bytes);
  GifFileType* gif = input.get();
  if (!gif) return -1;
  int chosen = -1;
  int longest = -1;
  int frames = 0;
  GraphicsControlBlock control{};
  bool has_control = false;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif, control, has_control)) break;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR || !frame_size_ok(gif->Image)) break;
      if (!skip_frame_data(gif)) break;
      const int delay = has_control ? control.DelayTime : 0;
      if (delay > longest) {
        longest = delay;
        chosen = frames;
      }
      ++frames;
      has_control = false;
    }
  }
  return chosen;
}

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // clipped to the screen; right, bottom exclusive
  bool empty() const { return right <= left || bottom <= top; }
};

}  // namespace

std::optional<DecodedPicture> decode_gif(std::span<const std::uint8_t> bytes) {
  const int chosen = choose_frame(bytes);
  if (chosen < 0) return std::nullopt;

  GifInput input(bytes);
  GifFileType* gif = input.get();
  if (!gif) return std::nullopt;
  DecodedPicture picture;
  if (!picture.allocate(gif->SWidth, gif->SHeight, 0)) return std::nullopt;
  const int width = picture.width;
  const std::size_t canvas_bytes = picture.row_bytes() * static_cast<std::size_t>(picture.height);
  std::uint8_t* canvas = picture.pixels.get();
  std::memset(canvas, 0, canvas_bytes);  // transparent until a frame covers it

  std::vector<std::uint8_t> raster;
  std::vector<std::uint8_t> saved;  // the area under a frame that restores it afterwards
  GraphicsControlBlock control{};
  bool has_control = false;
  int disposal = DISPOSAL_UNSPECIFIED;
  Rect last;
  int frame = 0;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::nullopt;
    if (type == TERMINATE_RECORD_TYPE) return std::nullopt;  // the chosen frame vanished
    if (type == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif, control, has_control)) return std::nullopt;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR || !frame_size_ok(gif->Image)) return std::nullopt;
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* colours = image.ColorMap ? image.ColorMap : gif->SColorMap;
    if (!colours) return std::nullopt;
    const int transparent = has_control ? control.TransparentColor : NO_TRANSPARENT_COLOR;

    // What the previous frame leaves behind.
    if (!last.empty() && disposal == DISPOSE_BACKGROUND) {
      for (int y = last.top; y < last.bottom; ++y) {
        std::memset(picture.row(y) + 4 * last.left, 0, 4 * std::size_t(last.right - last.left));
      }
    } else if (!last.empty() && disposal == DISPOSE_PREVIOUS) {
      const std::size_t span = 4 * std::size_t(last.right - last.left);
      for (int y = last.top; y < last.bottom; ++y) {
        std::memcpy(picture.row(y) + 4 * last.left, saved.data() + span * (y - last.top), span);
      }
    }

    Rect area;
    area.left = std::clamp(image.Left, 0, width);
    area.top = std::clamp(image.Top, 0, picture.height);
    area.right = std::clamp(image.Left + image.Width, 0, width);
    area.bottom = std::clamp(image.Top + image.Height, 0, picture.height);
    disposal = has_control ? control.DisposalMode : DISPOSAL_UNSPECIFIED;
    if (disposal == DISPOSE_PREVIOUS && !area.empty() && frame < chosen) {
      const std::size_t span = 4 * std::size_t(area.right - area.left);
      saved.resize(span * std::size_t(area.bottom - area.top));
      for (int y = area.top; y < area.bottom; ++y) {
        std::memcpy(saved.data() + span * (y - area.top), picture.row(y) + 4 * area.left, span);
      }
    }
    last = area;
    has_control = false;

    if (image.Width == 0 || image.Height == 0) {
      if (!skip_frame_data(gif)) return std::nullopt;
    } else {
      raster.resize(static_cast<std::size_t>(image.Width) * image.Height);
      std::vector<int> order;  // rows in the order they are stored
      if (image.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
          for (int y = kStart[pass]; y < image.Height; y += kStep[pass]) order.push_back(y);
        }
      } else {
        for (int y = 0; y < image.Height; ++y) order.push_back(y);
      }
      for (int y : order) {
        if (DGifGetLine(gif, raster.data() + static_cast<std::size_t>(y) * image.Width,
                        image.Width) == GIF_ERROR) {
          return std::nullopt;
        }
      }
      for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* in =
            raster.data() + static_cast<std::size_t>(y - image.Top) * image.Width;
        std::uint8_t* out = picture.row(y);
        for (int x = area.left; x < area.right; ++x) {
          const int index = in[x - image.Left];
          if (index == transparent || index >= colours->ColorCount) continue;
          const GifColorType& c = colours->Colors[index];
          out[4 * x] = c.Blue;
          out[4 * x + 1] = c.Green;
          out[4 * x + 2] = c.Red;
          out[4 * x + 3] = 255;
        }
      }
    }
    if (frame == chosen) break;
    ++frame;
  }

  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* p = picture.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      if (p[3] == 0) p[0] = p[1] = p[2] = 255;
      p[3] = 255;
    }
  }
  picture.pixel_format = PixelFormat8bppIndexed;
  return picture;
}

namespace {

int write_bytes(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<MemoryStream*>(gif->UserData);
  return out->write(data, static_cast<std::size_t>(count)) ? count : 0;
}

// An open encoder; closing it writes the trailer.
class GifOutput {
 public:
  explicit GifOutput(MemoryStream& out) {
    int error = 0;
    gif_ = EGifOpen(&out, write_bytes, &error);
  }
  ~GifOutput() { close(); }
  GifOutput(const GifOutput&) = delete;
  GifOutput& operator=(const GifOutput&) = delete;
  GifFileType* get() const { return gif_; }
  bool close() {
    if (!gif_) return false;
    int error = 0;
    const bool ok = EGifCloseFile(gif_, &error) == GIF_OK;
    gif_ = nullptr;
    return ok;
  }

 private:
  GifFileType* gif_ = nullptr;
};

// A picture of at most 256 colours keeps them exactly: the quantiser would round them to
// 5 bits a channel.
bool exact_palette(const DecodedPicture& picture, std::vector<GifByteType>& indices,
                   std::vector<GifColorType>& colours, int& colour_count) {
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
  for (int y = 0; y < picture.height; ++y) {
    picture.flat_row(y, row.data());
    GifByteType* out = indices.data() + static_cast<std::size_t>(y) * picture.width;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t c = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      auto found = index_of.find(c);
      if (found == index_of.end()) {
        if (index_of.size() == 256) return false;
        const auto k = static_cast<std::uint8_t>(index_of.size());
        colours[k] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
        found = index_of.emplace(c, k).first;
      }
      out[x] = found->second;
    }
  }
  colour_count = static_cast<int>(index_of.size());
  return true;
}

}  // namespace

bool encode_gif(const DecodedPicture& picture, MemoryStream& out) {
  if (picture.width > 0xFFFF || picture.height > 0xFFFF) return false;
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  std::vector<GifByteType> indices(count);
  int colour_count = 256;
  std::vector<GifColorType> colours(256);
  if (picture.index_bits) {
    colour_count = 1 << picture.index_bits;
    for (int k = 0; k < colour_count; ++k) {
      const std::uint32_t c = picture.palette[k];
      colours[k] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                    static_cast<GifByteType>(c)};
    }
    for (int y = 0; y < picture.height; ++y) {
      std::memcpy(indices.data() + static_cast<std::size_t>(y) * picture.width, picture.row(y),
                  picture.width);
    }
  } else if (!exact_palette(picture, indices, colours, colour_count)) {
    std::vector<GifByteType> red(count), green(count), blue(count);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
      picture.flat_row(y, row.data());
      const std::size_t base = static_cast<std::size_t>(y) * picture.width;
      for (int x = 0; x < picture.width; ++x) {
        blue[base + x] = row[3 * x];
        green[base + x] = row[3 * x + 1];
        red[base + x] = row[3 * x + 2];
      }
    }
    colour_count = 256;
    if (GifQuantizeBuffer(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height),
                          &colour_count, red.data(), green.data(), blue.data(), indices.data(),
                          colours.data()) == GIF_ERROR) {
      return false;
    }
  }
  if (!picture.index_bits) {
    // A colour map needs a power of two entries; the rest stay black.
    int size = 2;
    while (size < colour_count) size *= 2;
    for (int k = colour_count; k < size; ++k) colours[k] = {0, 0, 0};
    colour_count = size;
  }
  if (colour_count < 2) colour_count = 2;

  ColorMapObject* map = GifMakeMapObject(colour_count, colours.data());
  if (!map) return false;
  GifOutput output(out);
  GifFileType* gif = output.get();
  bool ok = gif != nullptr &&
            EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < picture.height; ++y) {
    ok = EGifPutLine(gif, indices.data() + static_cast<std::size_t>(y) * picture.width,
                     picture.width) == GIF_OK;
  }
  GifFreeMapObject(map);
  return output.close() && ok;
}

}  // namespace tavrilo::picture::codec_detail
