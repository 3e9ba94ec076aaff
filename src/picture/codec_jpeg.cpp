// The JPEG decoder and encoder of the picture codec (libjpeg-turbo).
//
// libjpeg reports errors by a jump out of its own frames. The routines that set the jump
// point own no C++ objects: everything they build lives in a state object of the caller,
// so the jump skips no destructor.
//
// A JPEG that is only decoded again (an intermediate whose pixels matter, not its bytes)
// skips the entropy coding, the one lossless step: the encoder's quantized blocks are kept
// as they leave its DCT and handed to the decoder's dequantization and inverse DCT in the
// order its entropy decoder would give them. Both ends swap their entropy coder's block
// routine for one of ours, which the library's internal header describes.

#include "picture/picture_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>

namespace tavrilo::picture::codec_detail {
namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings are not shown. A file that ends before its pixels do is refused rather than
// shown with a grey bottom: a truncated download is not a picture.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jump_out(cinfo);
}

void install_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jump_out;
  errors.manager.emit_message = on_message;
}

// The quantized DCT blocks of one picture, in the order the entropy coder takes them.
struct Coefficients {
  std::vector<JCOEF>& values;  // 64 per block, room for at least every block
  std::size_t end = 0;         // the values of the picture's blocks
  std::size_t next = 0;        // the next value to give or take
};

// The encoder's entropy coder in its place: the MCU's blocks are kept as they are.
boolean keep_blocks(j_compress_ptr cinfo, JBLOCKROW* mcu) {
  auto& store = *static_cast<Coefficients*>(cinfo->client_data);
  const std::size_t count = static_cast<std::size_t>(cinfo->blocks_in_MCU) * DCTSIZE2;
  if (store.next + count > store.end) ERREXIT(cinfo, JERR_BAD_BUFFER_MODE);
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b, store.next += DCTSIZE2) {
    std::copy_n(mcu[b][0], DCTSIZE2, store.values.data() + store.next);
  }
  return TRUE;
}

// The decoder's entropy decoder in its place: the kept blocks in the same order.
boolean give_blocks(j_decompress_ptr cinfo, JBLOCKROW* mcu) {
  auto& store = *static_cast<Coefficients*>(cinfo->client_data);
  const std::size_t count = static_cast<std::size_t>(cinfo->blocks_in_MCU) * DCTSIZE2;
  if (store.next + count > store.end) ERREXIT(cinfo, JERR_BAD_BUFFER_MODE);
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b, store.next += DCTSIZE2) {
    std::copy_n(store.values.data() + store.next, DCTSIZE2, mcu[b][0]);
  }
  return TRUE;
}

struct DecodeState {
  explicit DecodeState(DecodedPicture& target) : picture(target) {}
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  DecodedPicture& picture;
  Coefficients* coefficients = nullptr;  // given in place of the entropy-coded data
  std::vector<std::uint8_t> cmyk_row;
  bool created = false;
};

bool run_decode(DecodeState& s, std::span<const std::uint8_t> bytes) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_mem_src(&s.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&s.cinfo, TRUE);

  const std::int64_t w = s.cinfo.image_width;
  const std::int64_t h = s.cinfo.image_height;
  bool grey = false;
  bool cmyk = false;
  switch (s.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      s.cinfo.out_color_space = JCS_GRAYSCALE;
      grey = true;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      s.cinfo.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      s.cinfo.out_color_space = JCS_EXT_BGRA;
      break;
  }
  if (!s.picture.allocate(w, h, grey ? 8 : 0)) return false;
  if (grey) {
    // A grey JPEG is an 8-bit palette picture with the grey ramp as its palette.
    for (std::uint32_t v = 0; v < 256; ++v) s.picture.palette[v] = v * 0x010101u;
    s.picture.pixel_format = PixelFormat8bppIndexed;
  } else {
    s.picture.pixel_format = cmyk ? PixelFormat32bppCMYK : PixelFormat24bppRGB;
  }
  if (cmyk) s.cmyk_row.resize(static_cast<std::size_t>(w) * 4);

  jpeg_start_decompress(&s.cinfo);
  if (s.cinfo.output_width != w || s.cinfo.output_height != h) return false;
  if (s.coefficients) {
    // One interleaved scan decoded as it is read: its blocks come from the store.
    if (s.cinfo.buffered_image || s.cinfo.progressive_mode || s.cinfo.comps_in_scan != s.cinfo.num_components) {
      return false;
    }
    s.cinfo.client_data = s.coefficients;
    s.cinfo.entropy->decode_mcu = give_blocks;
  }
  // Photoshop writes CMYK inverted and says so in its Adobe marker.
  const bool inverted = s.cinfo.saw_Adobe_marker;
  if (!cmyk) {
    // A few rows per call straight into the picture: the decoder makes rows in groups
    // (two at a time for 4:2:0 chroma) and would otherwise copy each through a spare row.
    constexpr int kRows = 16;
    JSAMPROW rows[kRows];
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
      const int first = static_cast<int>(s.cinfo.output_scanline);
      const int count = std::min(kRows, static_cast<int>(h) - first);
      for (int k = 0; k < count; ++k) rows[k] = s.picture.row(first + k);
      if (jpeg_read_scanlines(&s.cinfo, rows, static_cast<JDIMENSION>(count)) == 0) return false;
    }
    // The end marker is not required: every pixel has been read.
    return true;
  }
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    const int y = static_cast<int>(s.cinfo.output_scanline);
    JSAMPROW target = s.cmyk_row.data();
    if (jpeg_read_scanlines(&s.cinfo, &target, 1) != 1) return false;
    std::uint8_t* out = s.picture.row(y);
    const std::uint8_t* in = s.cmyk_row.data();
    for (std::int64_t x = 0; x < w; ++x, in += 4, out += 4) {
      const int c = inverted ? in[0] : 255 - in[0];
      const int m = inverted ? in[1] : 255 - in[1];
      const int yel = inverted ? in[2] : 255 - in[2];
      const int k = inverted ? in[3] : 255 - in[3];
      out[0] = static_cast<std::uint8_t>((yel * k + 127) / 255);
      out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
      out[3] = 255;
    }
  }
  // The end marker is not required: every pixel has been read.
  return true;
}

struct HeaderState {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  bool created = false;
};

bool run_header(HeaderState& s, std::span<const std::uint8_t> bytes) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  jpeg_mem_src(&s.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  return jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK;
}

struct EncodeState {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  unsigned char* buffer = nullptr;
  unsigned long buffer_size = 0;
  Coefficients* coefficients = nullptr;  // takes the blocks instead of the entropy coder
  std::vector<std::uint8_t> row;
  bool created = false;
};

bool run_encode(EncodeState& s, const DecodedPicture& picture, int quality) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  jpeg_mem_dest(&s.cinfo, &s.buffer, &s.buffer_size);
  s.cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  s.cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  // An opaque four-byte picture goes to the encoder as it lies (the fourth byte passed
  // over); palette and alpha pictures are flattened row by row.
  const bool direct = picture.index_bits == 0 && !picture.has_alpha;
  s.cinfo.input_components = direct ? 4 : 3;
  s.cinfo.in_color_space = direct ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  s.cinfo.comp_info[0].h_samp_factor = kJpegEncoding.chroma_h_sampling;
  s.cinfo.comp_info[0].v_samp_factor = kJpegEncoding.chroma_v_sampling;
  for (int c = 1; c < s.cinfo.num_components; ++c) {
    s.cinfo.comp_info[c].h_samp_factor = 1;
    s.cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&s.cinfo, TRUE);
  if (s.coefficients) {
    const std::size_t blocks = static_cast<std::size_t>(s.cinfo.MCUs_per_row) * s.cinfo.MCU_rows_in_scan *
                               static_cast<std::size_t>(s.cinfo.blocks_in_MCU);
    if (blocks * DCTSIZE2 > s.coefficients->values.size()) return false;
    s.coefficients->end = blocks * DCTSIZE2;
    s.cinfo.client_data = s.coefficients;
    s.cinfo.entropy->encode_mcu = keep_blocks;
  }
  if (direct) {
    // A few rows per call: the encoder takes as many as it can at once.
    constexpr int kRows = 16;
    JSAMPROW rows[kRows];
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
      const int first = static_cast<int>(s.cinfo.next_scanline);
      const int count = std::min(kRows, picture.height - first);
      for (int k = 0; k < count; ++k) rows[k] = const_cast<JSAMPROW>(picture.row(first + k));
      jpeg_write_scanlines(&s.cinfo, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&s.cinfo);
    return true;
  }
  s.row.resize(static_cast<std::size_t>(picture.width) * 3);
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    picture.flat_row(static_cast<int>(s.cinfo.next_scanline), s.row.data());
    JSAMPROW row = s.row.data();
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

bool decode_jpeg_into(std::span<const std::uint8_t> bytes, DecodedPicture& picture) {
  DecodeState state(picture);
  state.cinfo.err = &state.errors.manager;
  install_errors(state.errors);
  const bool ok = run_decode(state, bytes);
  if (state.created) jpeg_destroy_decompress(&state.cinfo);
  if (!ok) picture.width = picture.height = 0;
  return ok;
}

std::optional<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> bytes) {
  DecodedPicture picture;
  if (!decode_jpeg_into(bytes, picture)) return std::nullopt;
  return picture;
}

std::optional<std::pair<int, int>> jpeg_header_size(std::span<const std::uint8_t> bytes) {
  HeaderState state;
  state.cinfo.err = &state.errors.manager;
  install_errors(state.errors);
  const bool ok = run_header(state, bytes);
  std::optional<std::pair<int, int>> size;
  if (ok && state.cinfo.data_precision == 8) {
    const std::int64_t w = state.cinfo.image_width;
    const std::int64_t h = state.cinfo.image_height;
    // The sizes the decoder takes (DecodedPicture::allocate's limits).
    if (w >= 1 && h >= 1 && w * h <= kMaxPicturePixels) size.emplace(static_cast<int>(w), static_cast<int>(h));
  }
  if (state.created) jpeg_destroy_decompress(&state.cinfo);
  return size;
}

bool jpeg_round_trip(const DecodedPicture& picture, int quality, DecodedPicture& out) {
  // The blocks of an ordinary picture stay with the thread for the next one.
  constexpr std::size_t kMostKeptValues = std::size_t{8} << 20;
  thread_local std::vector<JCOEF> kept;
  // Room for every block: whole MCUs of the luma's sampling, each with its luma blocks and
  // one block of each chroma.
  const std::size_t h_factor = static_cast<std::size_t>(kJpegEncoding.chroma_h_sampling);
  const std::size_t v_factor = static_cast<std::size_t>(kJpegEncoding.chroma_v_sampling);
  const std::size_t across = (static_cast<std::size_t>(picture.width) + 8 * h_factor - 1) / (8 * h_factor);
  const std::size_t down = (static_cast<std::size_t>(picture.height) + 8 * v_factor - 1) / (8 * v_factor);
  kept.resize(across * down * (h_factor * v_factor + 2) * DCTSIZE2);
  Coefficients store{kept};
  EncodeState encoder;
  encoder.cinfo.err = &encoder.errors.manager;
  install_errors(encoder.errors);
  encoder.coefficients = &store;
  bool ok = run_encode(encoder, picture, quality);
  if (encoder.created) jpeg_destroy_compress(&encoder.cinfo);
  // Every block made: the encoder took each MCU once.
  ok = ok && store.next == store.end;
  if (ok) {
    // The file the encoder wrote holds its tables and headers, and no entropy-coded data.
    DecodeState decoder(out);
    decoder.cinfo.err = &decoder.errors.manager;
    install_errors(decoder.errors);
    store.next = 0;
    decoder.coefficients = &store;
    ok = run_decode(decoder, {encoder.buffer, encoder.buffer_size});
    if (decoder.created) jpeg_destroy_decompress(&decoder.cinfo);
    ok = ok && store.next == store.end;
  }
  std::free(encoder.buffer);
  if (kept.capacity() > kMostKeptValues) std::vector<JCOEF>().swap(kept);
  if (!ok) out.width = out.height = 0;
  return ok;
}

bool encode_jpeg(const DecodedPicture& picture, int quality, MemoryStream& out) {
  EncodeState state;
  state.cinfo.err = &state.errors.manager;
  install_errors(state.errors);
  bool ok = run_encode(state, picture, quality);
  if (state.created) jpeg_destroy_compress(&state.cinfo);
  if (ok) ok = out.write(state.buffer, state.buffer_size);
  std::free(state.buffer);
  return ok;
}

}  // namespace tavrilo::picture::codec_detail
