#pragma once
// Writers of PNG, GIF and JPEG test pictures, straight on the codec libraries, so that the
// decoders are checked against files they did not write themselves. Header-only; the
// fixtures are valid files (a library error here ends the test program).
//
// Pixels are given row by row as seen, top row first.

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tavrilo::test::codec {

using Bytes = std::vector<std::uint8_t>;

// PNG through libpng's simplified writer. rgba: 4 bytes a pixel (red, green, blue,
// alpha) when alpha is true, else 3 (red, green, blue).
inline Bytes write_png(int width, int height, const std::vector<std::uint8_t>& pixels,
                       bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A palette PNG: one index a pixel, palette entries 0xRRGGBB.
inline Bytes write_palette_png(int width, int height, const std::vector<std::uint8_t>& indices,
                               const std::vector<std::uint32_t>& palette) {
  std::vector<std::uint8_t> colour_map;
  for (std::uint32_t c : palette) {
    colour_map.push_back(static_cast<std::uint8_t>(c >> 16));
    colour_map.push_back(static_cast<std::uint8_t>(c >> 8));
    colour_map.push_back(static_cast<std::uint8_t>(c));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(palette.size());
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, indices.data(), 0, colour_map.data());
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, indices.data(), 0, colour_map.data());
  out.resize(size);
  return out;
}

// One frame of a GIF: its place on the screen, its indices, its delay in hundredths of a
// second, its transparent index (-1 none) and its disposal method.
struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<std::uint8_t> indices;
  int delay = 0;
  int transparent = -1;
  int disposal = 0;
};

// A GIF of a global colour map (entries 0xRRGGBB, a power of two of them) and frames,
// each with a graphics control block.
inline Bytes write_gif(int width, int height, const std::vector<std::uint32_t>& palette,
                       const std::vector<GifFrame>& frames) {
  Bytes out;
  auto writer = [](GifFileType* gif, const GifByteType* data, int count) {
    auto* target = static_cast<Bytes*>(gif->UserData);
    target->insert(target->end(), data, data + count);
    return count;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writer, &error);
  std::vector<GifColorType> colours;
  for (std::uint32_t c : palette) {
    colours.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                       static_cast<GifByteType>(c)});
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  for (const GifFrame& frame : frames) {
    GraphicsControlBlock control{};
    control.DisposalMode = frame.disposal;
    control.DelayTime = frame.delay;
    control.TransparentColor = frame.transparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr);
    for (int y = 0; y < frame.height; ++y) {
      EGifPutLine(gif, const_cast<GifByteType*>(frame.indices.data()) + y * frame.width,
                  frame.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A JPEG of 1 (grey) or 3 (red, green, blue) components a pixel.
inline Bytes write_jpeg(int width, int height, int components,
                        const std::vector<std::uint8_t>& pixels, int quality = 95) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace tavrilo::test::codec
