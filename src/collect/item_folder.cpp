/*
 * Makes and fills one folder per item for picture download. item_folder_create claims a new
 * subfolder under the save folder by creating it, trying the one-level name and then "-2" to
 * "-9999", and records the name and its folder in a mutex-guarded map. item_folder_write_info and
 * item_folder_download_group look the folder up by the same name and do nothing when none was
 * made, so create must come first. Pictures come from the fetch callback for http(s) addresses, or
 * from files inside the local picture folder, and are saved again as JPEG. Scanning treats each
 * byte of 0x80 or more as the start of a two-byte character.
 */
#include "collect/item_folder.h"

#include "collect/parser_routines.h"
#include "picture/codec_image.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "web/folder_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavrilo::collect {
namespace {

// Folders tried for one name before giving up: the name, then "-2" up to this suffix.
constexpr int kLastSuffix = 9999;

// Returns 2 for a byte of 0x80 or more unless it is the last byte, which counts as 1, so a scan
// never reads past the end.
std::size_t char_length(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
}

// Characters a title loses before it names a folder. The double-byte ones are compared as
// whole characters; the single-byte ones only where a character begins.
constexpr std::string_view kCleanedSingle = "\\/:?\"<>|* -#()";
// These full-width parentheses are matched only as whole two-byte characters, never by their
// single bytes.
constexpr std::string_view kCleanedDouble[] = {"（", "）"};

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string download_text(std::size_t i, std::size_t n) {
  return "正在下载第" + std::to_string(i) + "/" + std::to_string(n) + "个图片，请等待...";
}

bool is_web_address(std::string_view entry) {
  return entry.starts_with("http://") || entry.starts_with("https://");
}

// The position of the last separator that begins a character; npos when none.
std::size_t last_separator(std::string_view text) {
  // "a\\b/c" gives 3; a separator byte that is the second byte of a double-byte character is
  // skipped.
  std::size_t found = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = char_length(text, at);
    if (length == 1 && is_separator(text[at])) found = at;
    at += length;
  }
  return found;
}

}  // namespace

std::string item_folder_level(std::string_view name) {
  std::string level;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = char_length(name, at);
    const unsigned char c = static_cast<unsigned char>(name[at]);
    // Only single-byte characters are dropped, so the second byte of a two-byte character is kept
    // even when it is 0x5C.
    const bool dropped = length == 1 && (is_separator(name[at]) || c < 0x20 || c == 0x7F);
    if (!dropped) level.append(name.substr(at, length));
    at += length;
  }
  // find_first_not_of gives npos both for an empty name and for one of dots alone: "" becomes "_"
  // and ".." becomes "_..".
  if (level.find_first_not_of('.') == std::string::npos) level.insert(level.begin(), '_');
  return level;
}

bool path_inside_folder(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty()) return false;
  std::error_code error;
  // Any canonicalisation error answers false.
  const std::filesystem::path inner = std::filesystem::weakly_canonical(platform::fs_path(path), error);
  if (error) return false;
  const std::filesystem::path outer = std::filesystem::weakly_canonical(platform::fs_path(folder), error);
  if (error) return false;
  auto inner_part = inner.begin();
  for (auto outer_part = outer.begin(); outer_part != outer.end(); ++outer_part) {
    // Compares component by component rather than by string prefix, so folder C:\tmp contains
    // C:\tmp\a.jpg but not C:\tmpx\a.jpg.
    if (outer_part->empty()) continue;  // a trailing separator
    if (inner_part == inner.end() || *inner_part != *outer_part) return false;
    ++inner_part;
  }
  // At least one component must remain, so the folder itself does not count as inside.
  return inner_part != inner.end();
}

ItemFolders::ItemFolders(std::string picture_save_folder, std::string local_picture_folder,
                         picture::PictureFetch fetch, CollectObserver& observer, std::stop_token stop)
    : picture_save_folder_(std::move(picture_save_folder)),
      local_picture_folder_(std::move(local_picture_folder)),
      fetch_(std::move(fetch)),
      observer_(observer),
      stop_(std::move(stop)) {}

std::string ItemFolders::item_folder_name_clean(std::string_view title) {
  std::string cleaned;
  for (std::size_t at = 0; at < title.size();) {
    const std::size_t length = char_length(title, at);
    const std::string_view character = title.substr(at, length);
    const bool dropped =
        length == 1 ? kCleanedSingle.find(character.front()) != std::string_view::npos
                    : std::find(std::begin(kCleanedDouble), std::end(kCleanedDouble), character) !=
                          std::end(kCleanedDouble);
    if (!dropped) cleaned.append(character);
    at += length;
  }
  return cleaned;
}

void ItemFolders::item_folder_create(const std::string& name) {
  {
    std::lock_guard guard(lock_);
    // Erased first, so a create that fails leaves no entry from an earlier item of the same name.
    folders_.erase(name);
  }
  if (picture_save_folder_.empty()) return;
  if (web::directory_create_path(picture_save_folder_) == web::kFolderFailed) return;

  const std::string level = item_folder_level(name);
  // For level "abc" the candidates are abc, abc-2 and so on up to abc-9999; when all exist, no
  // folder is recorded.
  for (int suffix = 1; suffix <= kLastSuffix; ++suffix) {
    const std::string candidate =
        platform::path_join(picture_save_folder_, suffix == 1 ? level : level + "-" + std::to_string(suffix));
    std::error_code error;
    // Creating the folder is the claim: a folder that was there already belongs to an
    // earlier item and is never written into.
    if (std::filesystem::create_directory(platform::fs_path(candidate), error)) {
      std::lock_guard guard(lock_);
      folders_[name] = candidate;
      return;
    }
    // create_directory returns false with no error when the folder exists, which moves on to the
    // next suffix; a real error stops the search.
    if (error) return;
  }
}

std::string ItemFolders::folder_of(const std::string& name) const {
  std::lock_guard guard(lock_);
  const auto found = folders_.find(name);
  return found == folders_.end() ? std::string() : found->second;
}

void ItemFolders::item_folder_write_info(const std::string& name, const std::string& text) {
  const std::string folder = folder_of(name);
  if (folder.empty()) return;
  platform::write_file_atomically(platform::fs_path(platform::path_join(folder, kItemInfoFileName)),
                                  text + "\r\n");
}

picture::Bytes ItemFolders::picture_bytes(const std::string& entry) const {
  if (is_web_address(entry)) {
    // An address that page_address_usable rejects, or a missing fetch, gives empty bytes, which
    // fail to load later.
    if (!page_address_usable(entry) || !fetch_) return {};
    return fetch_(entry);
  }
  // Prepared pictures are files the program wrote into its temporary folder; any other
  // path came from a page and is never read.
  if (!path_inside_folder(entry, local_picture_folder_)) return {};
  const auto contents = platform::read_file(platform::fs_path(entry));
  if (!contents) return {};
  return picture::Bytes(contents->begin(), contents->end());
}

void ItemFolders::item_folder_download_group(const std::vector<std::string>& pictures,
                                             const std::string& folder_prefix, const std::string& /*extension*/) {
  // For folder_prefix "name\\封面图", the lookup key is "name" and the group is "封面图"; a "/"
  // separates in the same way.
  const std::size_t separator = last_separator(folder_prefix);
  if (separator == std::string::npos) return;
  const std::string folder = folder_of(folder_prefix.substr(0, separator));
  if (folder.empty()) return;
  const std::string group = item_folder_level(std::string_view(folder_prefix).substr(separator + 1));

  observer_.loading_panel_visible(true);
  const std::size_t n = pictures.size();
  for (std::size_t i = 1; i <= n; ++i) {
    // A stop is checked before each picture, so a picture already started is finished and the
    // panel is still hidden afterwards.
    if (stop_.stop_requested()) break;
    observer_.label_text(download_text(i, n));
    const picture::Bytes bytes = picture_bytes(pictures[i - 1]);
    picture::CodecImage image;
    // An image that cannot be loaded is skipped without renumbering: if picture 2 fails, 1.jpg and
    // 3.jpg are written.
    if (image.load_bytes(bytes)) {
      image.save_file(platform::path_join(folder, group + std::to_string(i) + ".jpg"), picture::kFormatJpeg,
                      kItemPictureQuality, true);
      image.clear();
    }
    observer_.pump();
  }
  observer_.loading_panel_visible(false);
}

}  // namespace tavrilo::collect
