#pragma once
// Delivery of one collected item: a record for the item list or the move list, or an item
// folder with the item's texts and pictures.

#include "items/category_mapper.h"
#include "items/collected_item.h"
#include "items/editor_snapshot.h"
#include "items/item_folder.h"
#include "items/item_store.h"

#include <string>

namespace tavrilo::items {

// Picture-group words of the item folders, in download order.
inline constexpr std::string_view kFolderCoverWord = "封面图";
inline constexpr std::string_view kFolderColourWord = "颜色图";
inline constexpr std::string_view kFolderEffectWord = "穿着效果图";
inline constexpr std::string_view kFolderDetailWord = "细节做工图";
inline constexpr std::string_view kFolderIntroWord = "商品介绍图";
inline constexpr std::string_view kFolderStyleWord = "整体款式图";
inline constexpr std::string_view kFolderSizeChartWord = "商品尺码图";

// What a delivery reaches beyond the item itself. The collection run builds one from its
// settings and hands it to its parsers.
struct AssembleContext {
  ItemStore& store;
  CategoryMapper& mapper;
  EditorSnapshotSource& editor;
  ItemFolderWriter& folders;
  // Field 8 of records delivered in Collect mode (the collection settings' default stock).
  std::string default_stock_text = "200";
};

// Delivers one item by its mode: Collect appends a record beginning "0|0|" to the item
// list (whose listeners show it); Move appends a record beginning "0|1|" to the move list,
// with every non-empty editor box and picture group taking the place of the collected
// value; DownloadPictures writes the item folder and makes no record. Called on
// collection workers, any number at a time.
// A record needs the chosen category (path, name, id): without it the item could never be
// published, so in Collect and Move mode nothing is added then and the result is false.
bool item_record_assemble(const CollectedItem& item, AssembleContext& context);

// Said when an item arrives while no category is chosen.
inline constexpr std::string_view kAssembleNoCategory = "未选择商品分类，商品未添加：";

}  // namespace tavrilo::items
