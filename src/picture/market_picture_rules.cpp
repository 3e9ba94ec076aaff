#include "picture/market_picture_rules.h"

#include <cmath>
#include <optional>

#include "picture/codec_image.h"
#include "picture/decoded_steps.h"
#include "picture/kept_picture.h"
#include "picture/picture_codec.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace tavrilo::picture {
namespace {

// Whole pixels from a computed length: truncation toward zero.
int trunc_int(double value) { return static_cast<int>(std::trunc(value)); }

// Encoded picture bytes with their size, and their pixels once decoded. A chain of steps
// decodes an encoded intermediate only when a later step needs its pixels: a JPEG keeps
// the size it was encoded at, so measuring one that we wrote needs no decode.
struct Stage {
  Bytes bytes;
  int width = 0;
  int height = 0;
  DecodedPicture* picture = nullptr;  // the pixels, once decoded
};

// Where one fitting decodes: the picture as it came, and the intermediates it encodes and
// decodes again. Each is its thread's kept buffer, so a run of pictures touches no fresh
// memory for their pixels.
struct Rooms {
  KeptPicture source{KeptSlot::source};
  KeptPicture intermediate{KeptSlot::intermediate};

  // The room a step that reads `picture` writes to.
  DecodedPicture& other_than(const DecodedPicture& picture) {
    return &picture == &intermediate.get() ? source.get() : intermediate.get();
  }
};

// The picture decoded into `room`; its bytes go along only for a step that may hand them
// on as they came.
std::optional<Stage> decoded(const Bytes& bytes, DecodedPicture& room, bool keep_bytes) {
  if (!decode_picture_into(bytes, room)) return std::nullopt;
  return Stage{keep_bytes ? bytes : Bytes{}, room.width, room.height, &room};
}

DecodedPicture* pixels_of(Stage& stage, DecodedPicture& room) {
  if (!stage.picture && decode_picture_into(stage.bytes, room)) stage.picture = &room;
  return stage.picture;
}

// "Recode at quality q": the picture as a JPEG of that quality.
std::optional<Stage> recoded(const DecodedPicture& picture, int quality) {
  Bytes jpeg = steps::jpeg(picture, quality);
  if (jpeg.empty()) return std::nullopt;
  return Stage{std::move(jpeg), picture.width, picture.height, nullptr};
}

// The same when only the recoded pixels go on: they are made as decoding the JPEG would
// make them, without its bytes (which are made after all if that fails).
std::optional<Stage> recoded_pixels(const DecodedPicture& picture, int quality, Rooms& rooms) {
  DecodedPicture& room = rooms.other_than(picture);
  if (!jpeg_round_trip(picture, quality, room)) return recoded(picture, quality);
  return Stage{{}, room.width, room.height, &room};
}

// "Stretch to W x H": area averaging, then a JPEG of the codec's default quality.
std::optional<Stage> stretched(Stage& stage, int width, int height, Rooms& rooms, platform::SellerPort& seller) {
  const DecodedPicture* picture = pixels_of(stage, rooms.intermediate.get());
  if (!picture) return std::nullopt;
  Bytes jpeg = steps::resize_to_jpeg(*picture, width, height, seller);
  if (jpeg.empty()) return std::nullopt;
  return Stage{std::move(jpeg), width, height, nullptr};
}

// Step 1 of the marketplace's rules: pictures of 1000 KB or more are recompressed first.
// Then the picture is measured; undecodable bytes give nothing.
// A main picture is always recoded after, so only its pixels go on; a detail picture keeps
// its bytes unless it is to be stretched.
std::optional<Stage> recompressed_and_measured(const Bytes& bytes, Rooms& rooms, bool main) {
  const auto& rules = upload_picture_rules;
  const bool recompress = bytes.size() / 1024 >= static_cast<std::size_t>(rules.recompress_from_kb);
  auto stage = decoded(bytes, rooms.source.get(), !main && !recompress);
  if (!stage) return std::nullopt;
  if (recompress) {
    if (main || stage->width < rules.least_width) {
      return recoded_pixels(*stage->picture, rules.recompress_quality, rooms);
    }
    return recoded(*stage->picture, rules.recompress_quality);
  }
  return stage;
}

// A detail picture that keeps its bytes needs only its size. A complete JPEG (one that
// ends with its end marker) below the recompression size is measured from its header;
// anything else is decoded as before, so a broken file is still refused.
std::optional<Stage> measured_detail(const Bytes& bytes, Rooms& rooms) {
  const auto& rules = upload_picture_rules;
  const bool jpeg = bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
                    bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xD9;
  if (jpeg && bytes.size() / 1024 < static_cast<std::size_t>(rules.recompress_from_kb)) {
    if (const auto size = codec_detail::jpeg_header_size(bytes)) {
      return Stage{bytes, size->first, size->second, nullptr};
    }
  }
  return recompressed_and_measured(bytes, rooms, false);
}

// The marketplace's rules for main and colour pictures, from a measured picture.
Bytes fit_main(Stage stage, Rooms& rooms, platform::SellerPort& seller) {
  const auto& rules = upload_picture_rules;
  DecodedPicture* cut = pixels_of(stage, rooms.source.get());
  if (!cut) return {};
  int w = stage.width;
  int h = stage.height;
  const double x = static_cast<double>(w) / h;
  // The margins go in place, in the buffer the pixels are in.
  if (x - rules.widest_ratio > rules.tolerance) {
    const int c = trunc_int((w - trunc_int(h * rules.wide_cut_ratio)) / 2.0);
    *cut = steps::crop_margins(std::move(*cut), c, 0, c, 0);
  } else if (x - rules.narrowest_ratio < -rules.tolerance) {
    const int c = trunc_int((h - trunc_int(w / rules.tall_cut_ratio)) / 2.0);
    *cut = steps::crop_margins(std::move(*cut), 0, c, 0, c);
  }
  // Recoded also when nothing was cut; a picture to be stretched needs only the recoded
  // pixels.
  const bool stretch = cut->width < rules.least_width || cut->height < rules.least_height;
  auto current = stretch ? recoded_pixels(*cut, rules.cut_quality, rooms) : recoded(*cut, rules.cut_quality);
  if (!current) return {};
  w = current->width;
  h = current->height;
  // A zero-sized intermediate is refused rather than divided by.
  if (w < 1 || h < 1) return {};
  if (w < rules.least_width) {
    h = trunc_int(static_cast<double>(h) * rules.least_width / w);
    current = stretched(*current, rules.least_width, h, rooms, seller);
    if (!current) return {};
    w = rules.least_width;
  }
  if (h < rules.least_height) {
    current = stretched(*current, trunc_int(static_cast<double>(w) * rules.least_height / h),
                        rules.least_height, rooms, seller);
    if (!current) return {};
  }
  return std::move(current->bytes);
}

// The marketplace's rule for detail pictures: stretched up to the least width.
Bytes fit_detail(Stage stage, Rooms& rooms, platform::SellerPort& seller) {
  const auto& rules = upload_picture_rules;
  const int w = stage.width;
  const int h = stage.height;
  if (w < 1 || h < 1) return {};
  if (w >= rules.least_width) return std::move(stage.bytes);
  auto current = stretched(stage, rules.least_width,
                           trunc_int(static_cast<double>(h) * rules.least_width / w), rooms, seller);
  return current ? std::move(current->bytes) : Bytes{};
}

bool write_picture(const std::string& save_folder, const std::string& name, const Bytes& bytes) {
  if (bytes.empty()) return false;
  return platform::write_file_atomically(
      platform::fs_path(platform::path_join(save_folder, name)),
      std::string(bytes.begin(), bytes.end()));
}

}  // namespace

std::string picture_kind_name(PictureKind kind) {
  switch (kind) {
    case PictureKind::Main: return "主图";
    case PictureKind::Sku: return "SKU图";
    case PictureKind::Detail: break;
  }
  return "详情图";
}

PictureSize picture_size(const Bytes& bytes) {
  CodecImage image;
  if (!image.load_bytes(bytes)) return {};
  return {image.width(), image.height()};
}

Bytes picture_prepare_for_upload(const Bytes& bytes, const std::string& group, platform::SellerPort& seller) {
  const auto& rules = upload_picture_rules;
  const bool main = group == kGroupMain || group == kGroupColour;
  Rooms rooms;
  auto stage = main ? recompressed_and_measured(bytes, rooms, true) : measured_detail(bytes, rooms);
  if (!stage) return {};
  if (stage->width < rules.least_side || stage->height < rules.least_side) return {};
  if (main) return fit_main(std::move(*stage), rooms, seller);
  return fit_detail(std::move(*stage), rooms, seller);
}

Bytes picture_fit_for_marketplace(const Bytes& bytes, PictureKind kind, platform::SellerPort& seller) {
  // The upload rules without the least-side test.
  Rooms rooms;
  if (kind == PictureKind::Detail) {
    auto stage = measured_detail(bytes, rooms);
    return stage ? fit_detail(std::move(*stage), rooms, seller) : Bytes{};
  }
  auto stage = recompressed_and_measured(bytes, rooms, true);
  if (!stage) return {};
  return fit_main(std::move(*stage), rooms, seller);
}

Bytes picture_fit_for_other_marketplace(const Bytes& bytes, PictureKind kind, platform::SellerPort& seller) {
  const auto& rules = other_marketplace_picture_rules;
  Rooms rooms;
  auto stage = decoded(bytes, rooms.source.get(), false);
  if (!stage) return {};
  DecodedPicture& picture = *stage->picture;
  const int w = picture.width;
  const int h = picture.height;
  const double x = static_cast<double>(w) / h;
  // Each margin is one pixel more than half the excess, so the cut side ends one or two
  // pixels short of the ratio.
  if (kind == PictureKind::Main) {
    if (x - rules.main_ratio > rules.tolerance) {
      const int m = trunc_int(h * 2.0 / 3.0);
      const int c = trunc_int((w - m) / 2.0 + 1);
      picture = steps::crop_margins(std::move(picture), c, 0, c, 0);
    } else if (x - rules.main_ratio < -rules.tolerance) {
      const int m = trunc_int(w * 3.0 / 2.0);
      const int c = trunc_int((h - m) / 2.0 + 1);
      picture = steps::crop_margins(std::move(picture), 0, c, 0, c);
    }
  } else if (x - rules.narrowest_ratio < -rules.tolerance) {
    const int m = trunc_int(w * 16.0 / 9.0);
    const int c = trunc_int((h - m) / 2.0 + 1);
    picture = steps::crop_margins(std::move(picture), 0, c, 0, c);
  } else if (x - rules.widest_ratio > rules.tolerance) {
    const int m = trunc_int(h * 16.0 / 9.0);
    const int c = trunc_int((w - m) / 2.0 + 1);
    picture = steps::crop_margins(std::move(picture), c, 0, c, 0);
  }
  const bool stretch = kind == PictureKind::Main
                           ? picture.width != rules.main_width || picture.height != rules.main_height
                           : picture.width < rules.least_width;
  auto current = stretch ? recoded_pixels(picture, rules.ratio_quality, rooms) : recoded(picture, rules.ratio_quality);
  if (!current) return {};
  const int nw = current->width;
  const int nh = current->height;
  if (nw < 1 || nh < 1) return {};
  if (kind == PictureKind::Main) {
    if (nw == rules.main_width && nh == rules.main_height) return std::move(current->bytes);
    current = stretched(*current, rules.main_width, rules.main_height, rooms, seller);
  } else if (nw < rules.least_width) {
    current = stretched(*current, rules.least_width,
                        trunc_int(static_cast<double>(nh) * rules.least_width / nw), rooms, seller);
  }
  return current ? std::move(current->bytes) : Bytes{};
}

void picture_fix_for_marketplace(const std::string& path_or_address, int index,
                                 PictureKind kind, const std::string& save_folder,
                                 const PictureFetch& fetch, platform::SellerPort& seller) {
  const Bytes fitted = picture_fit_for_marketplace(picture_fetch_bytes(path_or_address, fetch), kind, seller);
  if (index >= 0) write_picture(save_folder, std::to_string(index) + ".jpg", fitted);
}

void picture_fix_for_other_marketplace(const std::string& path_or_address, int index,
                                       PictureKind kind, const std::string& save_folder,
                                       const PictureFetch& fetch, platform::SellerPort& seller) {
  const Bytes fitted =
      picture_fit_for_other_marketplace(picture_fetch_bytes(path_or_address, fetch), kind, seller);
  if (index >= 0) {
    write_picture(save_folder, std::to_string(index) + "(" + picture_kind_name(kind) + ").jpg",
                  fitted);
  }
}

}  // namespace tavrilo::picture
