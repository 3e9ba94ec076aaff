#pragma once
// Collected pictures before they reach the item record: every picture is fetched, small
// ones (icons, buttons, separators) are dropped and, when splitting is on, tall
// description pictures are cut into their content blocks at the blank bands between them.
// The pictures kept are written as JPEG files into a batch folder of the day's temporary
// picture folder, and the item's picture list is replaced by their paths.

#include <string>
#include <vector>

#include "picture/picture_format.h"
#include "picture/picture_routines.h"
#include "platform/clock.h"

namespace tavrilo::picture {

// The collection settings that the preparation reads.
struct CollectedPictureSettings {
  bool small_picture_filtering = true;  // "guolvzatu" is "0" or missing
  bool long_picture_splitting = false;  // "大长图自动分离" is not 0
  int small_picture_limit = 250;        // least width and height of a kept picture
  int long_picture_height = 960;        // taller pictures are split
};

// Progress of a preparation, shown by the calling window.
class PictureProgress {
 public:
  virtual ~PictureProgress() = default;
  // The caller's progress label.
  virtual void label_text(const std::string& gbk_text) = 0;
  // The loading panel `画板_商品加载` of the collection window.
  virtual void loading_panel_visible(bool visible) = 0;
  // Called after each picture: a chance for the caller's windows to process their
  // messages. Progress reported from a worker thread has nothing to pump.
  virtual void pump() {}
};

// A row is content when one of its pixels has a colour value R + 256 x G + 65536 x B in
// this range; otherwise it is blank (near white, near black, pure red or green).
inline constexpr int kSplitContentColourLow = 2'000'001;
inline constexpr int kSplitContentColourHigh = 14'999'999;

// Replaces the list of picture paths or addresses by the files written for them, in
// order, the pieces of a split picture top to bottom; dropped pictures disappear. With
// both filtering and splitting off the list is not touched. `picture_temp_folder` is the
// day's folder (临时图片/<date> in the program folder, GBK); each call makes a new batch
// folder in it named after the title.
void collected_pictures_prepare(std::vector<std::string>& pictures, const std::string& title,
                                const CollectedPictureSettings& settings,
                                const std::string& picture_temp_folder,
                                const PictureFetch& fetch, PictureProgress& progress);

// Saves one picture whole or, when it is taller than `long_picture_height` and
// `filter_only` is false, cut at its blank rows. -1: dropped as too small (a side below
// the least width or height, or undecodable); 0: saved whole as prefix + "0.jpg"; n >= 1:
// n pieces saved as prefix + "1.jpg" ... Only files actually written are appended to
// `written`. `progress_text` and the label are used only while splitting.
int picture_split_long(const Bytes& bytes, int min_width, int min_height,
                       const std::string& prefix, std::vector<std::string>& written,
                       bool filter_only, const std::string& progress_text,
                       int long_picture_height, PictureProgress& progress);

// The day's temporary picture folder (GBK): "临时图片" in the program folder and in it a
// folder named by the start-up date, year, month and day joined by "-" (2016-10-01).
std::string picture_temp_folder(const std::string& program_folder, const platform::DateTime& start);

// The batch folder name: the title's GB2312 characters, then its ASCII letters, then its
// digits, each group in its order.
std::string picture_batch_folder_name(const std::string& title);

// The last part of a path or address ("/" and "\" both separate), trimmed; empty when the
// entry holds no separator.
std::string picture_stem(const std::string& entry);

}  // namespace tavrilo::picture
