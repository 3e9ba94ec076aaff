#include "picture/picture_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "picture/bmp_bytes.h"
#include "picture/picture_codec.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "web/text_routines.h"

namespace tavrilo::picture {
namespace {

// Kept pictures and pieces are saved at the best JPEG quality: they are uploaded later
// and recompressed then.
constexpr int kSavedPictureQuality = 100;

// Rows first..first+count-1 of a decoded picture as a picture of their own.
std::optional<DecodedPicture> rows_of(const DecodedPicture& source, int first, int count) {
  DecodedPicture piece;
  if (!piece.allocate(source.width, count, source.index_bits)) return std::nullopt;
  piece.pixel_format = source.pixel_format;
  piece.has_alpha = source.has_alpha;
  piece.palette = source.palette;
  std::memcpy(piece.row(0), source.row(first), source.row_bytes() * static_cast<std::size_t>(count));
  return piece;
}

// Writes a JPEG of quality 100; true only when the file is on disk.
bool save_jpeg(const DecodedPicture& picture, const std::string& gbk_name) {
  const Bytes jpeg = encode_picture(picture, kFormatJpeg, kSavedPictureQuality);
  if (jpeg.empty()) return false;
  return platform::write_file_atomically(platform::fs_path(gbk_name),
                                         std::string(jpeg.begin(), jpeg.end()));
}

bool is_content_colour(std::int32_t colour) {
  return colour >= kSplitContentColourLow && colour <= kSplitContentColourHigh;
}

}  // namespace

std::string picture_temp_folder(const std::string& program_folder, const platform::DateTime& start) {
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", start.year, start.month, start.day);
  return platform::path_join(platform::path_join(program_folder, "临时图片"), date);
}

std::string picture_batch_folder_name(const std::string& title) {
  std::string name = web::text_keep_char_class(title, 1) + web::text_keep_char_class(title, 2) +
                     web::text_keep_char_class(title, 3);
  std::erase(name, ' ');
  return name;
}

std::string picture_stem(const std::string& entry) {
  // "\" can be the trail byte of a double-byte character, so the last separator is found
  // stepping over whole characters.
  const auto past_end = static_cast<std::ptrdiff_t>(entry.size()) + 1;
  const std::ptrdiff_t last =
      std::max(web::text_find_last(entry, "/", past_end), web::text_find_last(entry, "\\", past_end));
  if (last < 1) return {};
  return web::text_trim(std::string_view(entry).substr(static_cast<std::size_t>(last)));
}

int picture_split_long(const Bytes& bytes, int min_width, int min_height,
                       const std::string& prefix, std::vector<std::string>& written,
                       bool filter_only, const std::string& progress_text,
                       int long_picture_height, PictureProgress& progress) {
  const std::optional<DecodedPicture> picture = decode_picture(bytes);
  // Undecodable bytes measure 0 x 0 and are dropped whatever the limits.
  if (!picture) return -1;
  const int w = picture->width;
  const int h = picture->height;
  if (w < min_width || h < min_height) return -1;

  int pieces = 0;
  if (!filter_only && h > long_picture_height) {
    // The codec writes 24-bit BMPs (alpha laid over white) or palette BMPs, never 32-bit
    // ones, whose fourth byte would throw every colour out of the content range.
    const Bytes bmp = encode_picture(*picture, kFormatBmp, std::nullopt);
    const std::optional<BmpBytes::Layout> layout = BmpBytes::layout(bmp);
    const auto content_row = [&](int y) {
      if (!layout) return false;  // a pixel that cannot be read counts as blank
      for (int x = 0; x < w; ++x) {
        if (is_content_colour(BmpBytes::colour_at(bmp, *layout, x, y))) return true;
      }
      return false;
    };
    // Rows start..end-1 become a piece when both sides exceed the limits.
    const auto cut = [&](int start, int end) {
      if (w <= min_width || end - start <= min_height) return;
      const auto piece = rows_of(*picture, start, end - start);
      if (!piece) return;
      const std::string name = prefix + std::to_string(pieces + 1) + ".jpg";
      if (!save_jpeg(*piece, name)) return;
      ++pieces;
      written.push_back(name);
      progress.label_text("图片处理进度：" + progress_text + "，正在分离大长图：" + std::to_string(pieces));
    };

    int run_start = -1;  // no open run
    for (int y = 0; y < h; ++y) {
      if (content_row(y)) {
        if (run_start < 0) run_start = y;
      } else if (run_start >= 0 && y - run_start >= 2) {
        cut(run_start, y);
        run_start = -1;
      }
      // A single content row followed by a blank one stays open: a thin line does not
      // separate two photos, it joins the run that follows.
    }
    // Content that reaches the bottom edge is a piece under the same rules, so the last
    // photo of a picture without a bottom band is not lost. A run from the first row is
    // the whole picture, which the whole save below covers.
    if (run_start > 0 && h - run_start >= 2) cut(run_start, h);
  }

  if (pieces == 0) {
    const std::string name = prefix + "0.jpg";
    if (save_jpeg(*picture, name)) written.push_back(name);
  }
  return pieces;
}

void collected_pictures_prepare(std::vector<std::string>& pictures, const std::string& title,
                                const CollectedPictureSettings& settings,
                                const std::string& picture_temp_folder,
                                const PictureFetch& fetch, PictureProgress& progress) {
  if (!settings.small_picture_filtering && !settings.long_picture_splitting) return;

  // Each call gets a new batch folder, even for a title seen before.
  const std::string name = picture_batch_folder_name(title);
  std::string batch = platform::path_join(picture_temp_folder, name);
  for (int suffix = 1;; ++suffix) {
    std::error_code error;
    if (!std::filesystem::exists(platform::fs_path(batch), error)) break;
    batch = platform::path_join(picture_temp_folder, name + "_" + std::to_string(suffix));
  }
  std::error_code error;
  std::filesystem::create_directories(platform::fs_path(batch), error);

  const std::vector<std::string> entries = std::move(pictures);
  pictures.clear();
  progress.loading_panel_visible(true);
  const std::string count = std::to_string(entries.size());
  std::vector<std::string> written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string number = std::to_string(i + 1) + "/" + count;
    const std::string prefix = platform::path_join(batch, picture_stem(entries[i]) + "_");
    const Bytes bytes = picture_fetch_bytes(entries[i], fetch);
    int result;
    if (settings.long_picture_splitting) {
      progress.label_text("图片处理进度：" + number);
      result = picture_split_long(bytes, settings.small_picture_limit, settings.small_picture_limit,
                                  prefix, written, false, number, settings.long_picture_height,
                                  progress);
    } else {
      progress.label_text("过滤杂图进度：" + number);
      result = picture_split_long(bytes, settings.small_picture_limit, settings.small_picture_limit,
                                  prefix, written, true, "", settings.long_picture_height,
                                  progress);
    }
    if (result >= 0) pictures.insert(pictures.end(), written.begin(), written.end());
    written.clear();
    progress.pump();
  }
  progress.loading_panel_visible(false);
}

}  // namespace tavrilo::picture
