#pragma once
// The editor's picture list (超级列表框_商品详情图列表) as rows: regrouping, copying and
// removing rows, adding a picture to a group, and splitting a record's comma list of
// pictures. The order of the rows is the order in which the pictures are uploaded.

#include "items/editor_snapshot.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

// The operations of picture_list_apply.
enum PictureListOperation {
  kRemoveSource = 0,    // rows whose column 3 equals the text go; the others keep their texts
  kSetGroup = 1,        // column 1 of every selected row becomes the text
  kClearGroup = 2,      // column 1 of every selected row is emptied
  kCopyToGroup = 3,     // each selected row, in list order, is appended again in the text's group
  kClearWholeGroup = 4  // column 1 of every row of the text's group is emptied
};

// One operation on the rows; `selected` are row indexes (from 0) in any order, unknown
// ones ignored. Comparisons are exact. Other operation numbers change nothing.
void picture_list_apply(std::vector<PictureListRow>& rows, const std::vector<std::size_t>& selected,
                        std::string_view text, int operation);

// Appends a row: column 0 the row count + 1, the group caption, the path, "本地" unless the
// path holds "http://". An empty path or "@@@" adds nothing; false then.
bool picture_list_add_row(std::vector<PictureListRow>& rows, std::string_view group, std::string_view path);

// Splits a comma list of pictures into `out`. "@@@" changes nothing, not even the count.
// Else `out` (and, with `with_names`, `names`) is emptied first unless `append`; each
// piece is appended and, with `with_names`, the name stem followed by the piece's place in
// the list text (1, 2, ...); `count` becomes the size of `out`.
void picture_list_split(std::string_view list_text, std::vector<std::string>& out, int& count, bool append,
                        bool with_names, std::vector<std::string>& names, std::string_view name_stem);

}  // namespace tavrilo::items
