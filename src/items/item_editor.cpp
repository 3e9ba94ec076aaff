#include "items/item_editor.h"

#include "items/field_rules.h"
#include "items/item_record.h"
#include "items/record_builders.h"
#include "web/text_routines.h"
#include "web/waits.h"

#include <algorithm>

namespace tavrilo::items {
namespace {

constexpr std::int32_t kSelectWaitMicroseconds = 100000;

std::string without_empty_marker(std::string_view text) {
  return web::text_replace(text, kEmptyField, "");
}

}  // namespace

std::string item_list_cell_text(std::string_view field) { return without_empty_marker(field); }

std::string item_list_cell_text(const std::vector<std::string>& fields, int column) {
  if (column < 2 || column >= kItemListColumnCount) return {};
  const auto index = static_cast<std::size_t>(column);  // field column + 1, counted from 0
  if (index >= fields.size()) return {};
  return without_empty_marker(fields[index]);
}

std::string current_item_id_from_status(std::string_view status) {
  const std::ptrdiff_t at = web::text_find(status, kItemIdMarker, 1, true);
  if (at < 1) return {};
  const std::size_t from = static_cast<std::size_t>(at - 1) + kItemIdMarker.size();
  return from < status.size() ? std::string(status.substr(from)) : std::string();
}

std::array<std::string, 5> detail_selector_captions(const std::vector<std::string>& detail_group_names,
                                                    int detail_group_count) {
  std::array<std::string, 5> captions;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    const bool named = i < 4 && static_cast<int>(i) < detail_group_count && i < detail_group_names.size();
    captions[i] = named ? detail_group_names[i] : std::string(kDetailSelectorCaptions[i]);
  }
  return captions;
}

void picture_list_add_group(std::vector<PictureListRow>& rows, std::string_view field, std::string_view caption) {
  if (field == kEmptyField) return;
  for (const std::string& piece : web::text_split(field, ",")) {
    PictureListRow row;
    row.number = std::to_string(rows.size() + 1);
    row.group = std::string(caption);
    row.path = piece;
    row.source = std::string(piece.find("http://") == std::string::npos ? kPictureSourceLocal : kPictureSourceWeb);
    rows.push_back(std::move(row));
  }
}

void item_editor_remember_cover(std::string_view field, std::string& cover_preview_path) {
  if (field == kEmptyField) return;
  const std::vector<std::string> pieces = web::text_split(field, ",");
  if (!pieces.empty()) cover_preview_path = pieces.front();
}

std::string item_field_clean(std::string_view text) {
  std::string out = web::text_remove_line_breaks(web::text_trim(text));
  for (const std::string_view gone : {std::string_view("\n"), std::string_view("\r"), std::string_view("|"), kEmptyField}) {
    out = web::text_replace(out, gone, "");
  }
  return out;
}

std::string check_list_append_to_box(const std::vector<CheckListEntry>& check_list, std::string_view box_text) {
  std::string joined;
  for (const CheckListEntry& entry : check_list) {
    if (!entry.checked) continue;
    if (!joined.empty()) joined += ",";
    joined += entry.text;
  }
  const std::string box = web::text_trim(box_text);
  if (!box.empty()) joined = box + "," + joined;
  web::TextArray pieces = web::text_split(web::text_normalise_commas(joined), ",");
  std::size_t count = pieces.size();
  web::text_array_dedupe(pieces, count);
  pieces.resize(count);
  return web::text_array_join(pieces, ",");
}

bool text_length_exceeded(std::string_view text, int limit) { return text_display_width(text) > limit; }

std::vector<std::string> item_editor_fields(std::string_view record) {
  std::vector<std::string> fields = item_record_split(record);
  if (fields.size() < static_cast<std::size_t>(kItemFieldCount)) fields.resize(kItemFieldCount, std::string(kEmptyField));
  return fields;
}

EditorLoad item_editor_load_values(const std::vector<std::string>& fields,
                                   const std::array<std::string, 5>& detail_captions) {
  EditorLoad load;
  const auto field = [&](int n) -> std::string_view {
    const auto index = static_cast<std::size_t>(n - 1);
    return index < fields.size() ? std::string_view(fields[index]) : kEmptyField;
  };
  for (int i = 0; i < 9; ++i) load.boxes[static_cast<std::size_t>(i)] = item_field_clean(field(3 + i));
  load.property_text = std::string(field(13));
  picture_list_add_group(load.pictures, field(14), kCoverGroup);
  picture_list_add_group(load.pictures, field(15), kColourGroup);
  // Fields 16 to 19 hold the category's detail groups 1, 3, 2 and 4.
  picture_list_add_group(load.pictures, field(16), detail_captions[0]);
  picture_list_add_group(load.pictures, field(17), detail_captions[2]);
  picture_list_add_group(load.pictures, field(18), detail_captions[1]);
  picture_list_add_group(load.pictures, field(19), detail_captions[3]);
  picture_list_add_group(load.pictures, field(35), detail_captions[4]);
  return load;
}

// ---- the editor ------------------------------------------------------------------------------------

ItemEditor::ItemEditor(ItemStore& store, ItemEditorView& view, Hosts hosts)
    : store_(store), view_(view), hosts_(std::move(hosts)) {}

void ItemEditor::item_list_on_select() {
  if (selecting_) {
    // The window processes events while a selection waits; the newer selection is taken
    // up by the one already waiting instead of waiting inside it.
    select_again_ = true;
    return;
  }
  if (view_.category_schema_loading()) {
    select_after_load_ = true;
    return;
  }
  selecting_ = true;
  do {
    select_again_ = false;
    select_once();
  } while (select_again_);
  selecting_ = false;
}

void ItemEditor::category_schema_load_finished() {
  if (!select_after_load_ || selecting_) return;
  select_after_load_ = false;
  item_list_on_select();
}

void ItemEditor::select_once() {
  if (!view_.current_row()) {
    current_item_index_ = 0;
    return;
  }
  if (view_.current_category_empty()) view_.category_schema_load();
  // A step in which the current row moved again (a held arrow key repeats every 30 ms or so)
  // is followed by another: the editor loads the row where the seller stops, once, instead
  // of every row passed on the way.
  int steps = 0;
  bool moved = false;
  do {
    select_again_ = false;
    web::delay_microseconds(view_.seller(), kSelectWaitMicroseconds);
    ++steps;
    moved = select_again_;
  } while ((view_.current_category_empty() || moved) && steps < select_wait_steps_);

  // The seller may have moved on, or the rows may have gone, while this waited.
  const std::optional<std::size_t> row = view_.current_row();
  if (!row) {
    current_item_index_ = 0;
    return;
  }
  current_item_index_ = static_cast<int>(*row) + 1;
  if (static_cast<std::size_t>(current_item_index_) <= store_.count(StoreList::Items)) {
    item_editor_load_record(current_item_index_);
  }
}

void ItemEditor::item_editor_load_record(int index) { load_record(index, true); }

void ItemEditor::load_record(int index, bool preview_cover) {
  if (index < 1) return;
  const std::optional<std::string> record = store_.record(StoreList::Items, static_cast<std::size_t>(index - 1));
  if (!record) return;
  loaded_record_ = *record;
  current_item_fields_ = item_editor_fields(*record);
  const EditorLoad load = item_editor_load_values(current_item_fields_, view_.detail_selector_captions());
  const std::string previewed = cover_preview_path_;
  item_editor_remember_cover(current_item_fields_[13], cover_preview_path_);
  editor_property_text_.clear();
  editor_property_text_ = view_.show_record(load);
  if (preview_cover || cover_preview_path_ != previewed) view_.cover_preview_start(cover_preview_path_);
}

std::string ItemEditor::item_record_from_editor() {
  editor_property_text_ = view_.item_property_json();
  // The item's own size table stays with it: a save never takes another item's.
  const std::string size_table = current_item_fields_.size() >= 29 ? current_item_fields_[28] : std::string();
  return items::item_record_from_editor(view_.editor_snapshot(), view_.market_choices(), editor_property_text_,
                                        size_table);
}

bool ItemEditor::save_steps(std::string_view nothing_loaded_message) {
  if (!view_.market_session_check()) return false;
  if (current_item_index_ == 0) {
    view_.message(nothing_loaded_message);
    return false;
  }
  const auto row = static_cast<std::size_t>(current_item_index_ - 1);
  // Another writer changed the row after it was loaded: writing the editor's older values
  // would undo that change unseen. The seller gets the new values first.
  const std::optional<std::string> stored = store_.record(StoreList::Items, row);
  if (stored && !loaded_record_.empty() && *stored != loaded_record_) {
    item_editor_load_record(current_item_index_);
    view_.message(kRecordChangedReloaded);
    return false;
  }
  // A typed property value that cannot be sent is the seller's to change: nothing is
  // saved in its place.
  if (const std::string refusal = view_.item_property_refusal(); !refusal.empty()) {
    view_.message(refusal);
    return false;
  }
  const std::string record = item_record_from_editor();
  // Replaces the loaded row, or appends when the index is one past the end; further out
  // the store stays as it is.
  loaded_record_ = record;
  store_.put(StoreList::Items, row, record);
  // The save's rules may have made the record differ from what was typed (blanks taken out
  // of the title, a text cut to its limit, tags drawn from the title, a price of 100 for
  // none): the editor shows the record as saved, so that what the seller reads is what goes
  // out. The cover's preview is fetched again only when the cover changed.
  load_record(current_item_index_, false);
  return true;
}

std::optional<std::string> ItemEditor::open_item_property_text() const {
  if (current_item_index_ < 1 || loaded_record_.empty()) return std::nullopt;
  return item_editor_fields(loaded_record_)[12];
}

void ItemEditor::item_list_row_changed(std::size_t row) {
  if (current_item_index_ < 1 || static_cast<std::size_t>(current_item_index_ - 1) != row) return;
  const std::optional<std::string> stored = store_.record(StoreList::Items, row);
  if (!stored || *stored == loaded_record_) return;
  item_editor_load_record(current_item_index_);
}

void ItemEditor::item_editor_save() {
  if (!save_steps(kSelectItemToSave)) return;
  view_.backup_start_auto();
  view_.hint(std::string(kHintSaved));
}

void ItemEditor::item_editor_save_and_publish() {
  if (!save_steps(kSelectItemToSaveAndPublish)) return;
  view_.hint(std::string(kHintSaved));
  view_.set_current_row(static_cast<std::size_t>(current_item_index_ - 1));
  store_.set_publish_selected_rows(view_.selected_rows());
  view_.backup_start_auto();
  view_.open_publish_window();
}

void ItemEditor::item_list_new_blank() {
  if (!view_.market_session_check()) return;
  if (view_.current_category_empty()) view_.category_schema_load();
  if (!view_.category_schema_loaded()) return;
  store_.append(StoreList::Items, blank_item_record());
  view_.hint(std::string(kHintBlankCreated));
}

void ItemEditor::item_editor_clear() {
  view_.clear_fields();
  view_.clear_pictures();
  view_.hint(std::string(kHintCleared));
}

void ItemEditor::item_list_delete_selected(const std::vector<std::size_t>& selected_rows) {
  if (selected_rows.size() > store_.count(StoreList::Items)) {
    view_.message(kSelectionBroken);
    return;
  }
  store_.remove_rows(StoreList::Items, selected_rows);
  // The rows after the deleted ones moved up: the index would now name another item,
  // which the next save would overwrite.
  current_item_index_ = 0;
  item_editor_clear();
}

void ItemEditor::item_list_delete_all() {
  store_.clear(StoreList::Items);
  current_item_index_ = 0;
  item_editor_clear();
}

void ItemEditor::item_list_on_right_click(const std::optional<std::string>& current_status) {
  current_item_id_ = current_status ? current_item_id_from_status(*current_status) : std::string();
}

void ItemEditor::item_open_detail_page() {
  if (current_item_id_.empty()) return;
  view_.open_address(hosts_.item_page_address + std::string(kItemPagePath) + current_item_id_);
}

void ItemEditor::item_open_edit_page() {
  if (current_item_id_.empty()) return;
  view_.open_address(hosts_.market_base_url + std::string(kItemEditPagePath) + current_item_id_);
}

void ItemEditor::discount_page_open() {
  view_.open_address(hosts_.market_base_url + std::string(kDiscountListPath));
}

}  // namespace tavrilo::items
