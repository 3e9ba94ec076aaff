#pragma once
// The item editor's values as the record builders read them. The main window fills a
// snapshot on the GUI thread; a collection worker asks for one through
// EditorSnapshotSource and never touches a control itself.

#include <string>
#include <vector>

namespace tavrilo::items {

// A row of the editor's picture list 超级列表框_商品详情图列表.
struct PictureListRow {
  std::string number;  // column 0: row number when added
  std::string group;   // column 1: group caption, empty when the picture has no group
  std::string path;    // column 2: URL or local path
  std::string source;  // column 3: "网络" or "本地"
};

// An entry of a check list.
struct CheckListEntry {
  std::string text;
  bool checked = false;
};

// The editor's controls that records are built from, named as the controls. Box texts
// are as the seller typed them (untrimmed).
struct EditorSnapshot {
  std::string 编辑框_商品标题;
  std::string 编辑框_商品副标题;
  std::string 编辑框_商品描述;
  std::string 编辑框_商品标签;
  std::string 编辑框_商品价格;
  std::string 编辑框_商品库存;
  std::string 编辑框_商品货号;
  std::string 编辑框_商品颜色;
  std::string 编辑框_商品尺码;
  // The description boxes below the editor, fields 27, 28, 30, 31 and 32.
  std::string 编辑框_产品介绍;
  std::string 编辑框_尺码说明;
  std::string 编辑框_细节描述;
  std::string 编辑框_实拍描述;
  std::string 编辑框_资质介绍;
  std::vector<PictureListRow> 超级列表框_商品详情图列表;
  std::vector<CheckListEntry> 选择列表框_店铺分类;
  std::vector<CheckListEntry> 选择列表框_属性元素;
};

// Gives the editor's current values. Called from collection workers, so the window's
// implementation reads its controls on the GUI thread and hands back a copy; while the
// GUI thread waits for the workers to stop (or the window is gone) it answers with an
// empty snapshot instead of waiting for the GUI thread.
class EditorSnapshotSource {
 public:
  virtual ~EditorSnapshotSource() = default;
  virtual EditorSnapshot editor_snapshot() = 0;
};

}  // namespace tavrilo::items
