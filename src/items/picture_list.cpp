/*
 * Edits a vector of picture rows in place and fills string lists from a comma list.
 * picture_list_apply first turns the selection into valid, sorted, distinct indexes, then runs one
 * operation; new rows from picture_list_add_row and kCopyToGroup are numbered by the row count at
 * the time.
 */
#include "items/picture_list.h"

#include "items/item_editor.h"
#include "items/item_record.h"
#include "web/text_routines.h"

#include <algorithm>

namespace tavrilo::items {

void picture_list_apply(std::vector<PictureListRow>& rows, const std::vector<std::size_t>& selected,
                        std::string_view text, int operation) {
  // Selected rows in list order, whatever order the selection was made in.
  std::vector<std::size_t> chosen;
  for (std::size_t row : selected) {
    if (row < rows.size()) chosen.push_back(row);
  }
  std::sort(chosen.begin(), chosen.end());
  // Sorting and dropping duplicates makes kCopyToGroup append copies in list order, and copy a row
  // selected twice only once.
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());

  switch (operation) {
    case kRemoveSource:
      // Ignores the selection; the rows that stay are not renumbered.
      std::erase_if(rows, [&](const PictureListRow& row) { return row.source == text; });
      break;
    case kSetGroup:
      for (std::size_t row : chosen) rows[row].group = std::string(text);
      break;
    case kClearGroup:
      for (std::size_t row : chosen) rows[row].group.clear();
      break;
    case kCopyToGroup:
      for (std::size_t row : chosen) {
        PictureListRow copy = rows[row];
        // Each copy counts the copies pushed before it: with 3 rows and two selected, the copies
        // are numbered "4" and "5".
        copy.number = std::to_string(rows.size() + 1);
        copy.group = std::string(text);
        rows.push_back(std::move(copy));
      }
      break;
    case kClearWholeGroup:
      for (PictureListRow& row : rows) {
        if (row.group == text) row.group.clear();
      }
      break;
    default:
      break;
  }
}

bool picture_list_add_row(std::vector<PictureListRow>& rows, std::string_view group, std::string_view path) {
  if (path.empty() || path == kEmptyField) return false;
  PictureListRow row;
  row.number = std::to_string(rows.size() + 1);
  row.group = std::string(group);
  row.path = std::string(path);
  row.source = std::string(path.find("http://") == std::string_view::npos ? kPictureSourceLocal : kPictureSourceWeb);
  rows.push_back(std::move(row));
  return true;
}

void picture_list_split(std::string_view list_text, std::vector<std::string>& out, int& count, bool append,
                        bool with_names, std::vector<std::string>& names, std::string_view name_stem) {
  if (list_text == kEmptyField) return;
  if (!append) {
    out.clear();
    if (with_names) names.clear();
  }
  // Starts at 0 on every call, so names restart at 1 even when appending.
  int place = 0;
  for (std::string& piece : web::text_split(list_text, ",")) {
    out.push_back(std::move(piece));
    if (with_names) names.push_back(std::string(name_stem) + std::to_string(++place));
  }
  // With `append` this counts the earlier pieces too.
  count = static_cast<int>(out.size());
}

}  // namespace tavrilo::items
