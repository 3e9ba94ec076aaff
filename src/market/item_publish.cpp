#include "market/item_publish.h"

#include "items/item_record.h"
#include "market/market_texts.h"
#include "market/picture_upload.h"
#include "market/publish_options.h"
#include "market/publish_results.h"
#include "market/shelf_actions.h"
#include "picture/market_picture_rules.h"
#include "web/text_routines.h"

#include <cmath>

namespace tavrilo::market {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

constexpr std::string_view kSaveSuccessWords[] = {"成功", "保存成功", "已经上架", "上架成功"};

bool save_succeeded(std::string_view answer) {
  for (std::string_view word : kSaveSuccessWords) {
    if (contains(answer, word)) return true;
  }
  return false;
}

std::string result_id(std::string_view answer) { return web::text_between(answer, "\"result\":\"", "\""); }

// A comma list as publishing splits it; an empty text gives no member.
std::vector<std::string> comma_list(std::string_view text) { return web::text_split(text, ","); }

std::vector<std::string> deduped(std::vector<std::string> values) {
  std::size_t count = 0;
  web::text_array_dedupe(values, count);
  return values;
}

std::string without_quotes(std::string_view text) { return web::text_replace(text, "\"", ""); }

// The record's fields that the item JSON takes, cleaned.
struct RecordFields {
  std::string title, description, price, stock, code, properties, cid, shop_categories, freight_id, size_notes,
      size_table;
  std::vector<std::string> colours, sizes, covers, colour_pictures;
  std::vector<std::string> detail_pictures[4];
};

RecordFields read_fields(const std::vector<std::string>& f) {
  auto clean = [&](int n) { return item_field_clean(f[static_cast<std::size_t>(n - 1)]); };
  RecordFields r;
  r.title = clean(3);
  r.description = clean(5);
  if (r.description.empty()) r.description = r.title;
  r.price = publish_price_text(clean(7));
  r.stock = clean(8);
  r.code = clean(9);
  r.colours = deduped(comma_list(clean(10)));
  r.sizes = deduped(comma_list(clean(11)));
  r.properties = clean(13);
  r.covers = comma_list(clean(14));
  r.colour_pictures = comma_list(clean(15));
  // Detail groups 1 to 4 sit in fields 16, 18, 17 and 19.
  r.detail_pictures[0] = comma_list(clean(16));
  r.detail_pictures[1] = comma_list(clean(18));
  r.detail_pictures[2] = comma_list(clean(17));
  r.detail_pictures[3] = comma_list(clean(19));
  r.cid = clean(20);
  r.shop_categories = clean(21);
  r.freight_id = clean(26);
  r.size_notes = clean(28);
  if (r.size_notes == "：") r.size_notes.clear();
  r.size_table = clean(29);
  // Quotes would end the texts they stand in on the back-end's own forms.
  r.title = without_quotes(r.title);
  r.description = without_quotes(r.description);
  r.size_notes = without_quotes(r.size_notes);
  return r;
}

bool is_empty_item(const std::vector<std::string>& f) {
  return f[2] == items::kEmptyField && std::fabs(publish_leading_number(item_field_clean(f[6])) - 100.0) <= 0.0000001 &&
         f[15] == items::kEmptyField && f[16] == items::kEmptyField;
}

// The item JSON of one save from the record's fields and the schema.
ItemSaveContent save_content(const RecordFields& r, const CategorySchema& schema) {
  ItemSaveContent c;
  c.cid = r.cid;
  c.size_notes = r.size_notes;
  c.title = r.title;
  c.description = r.description;
  c.code = r.code;
  c.brand_json = schema.category_brand_json;
  c.colour_member_name = schema.sku_dimension1_name.empty() ? std::string(kDimensionColour) : schema.sku_dimension1_name;
  c.size_member_name = schema.sku_dimension2_name.empty() ? std::string(kDimensionSize) : schema.sku_dimension2_name;
  if (!schema.sku_dimensions.empty()) c.colour_dimension = schema.sku_dimensions[0];
  if (schema.sku_dimensions.size() >= 2) c.size_dimension = schema.sku_dimensions[1];
  c.colours = r.colours.empty() ? std::vector<std::string>{std::string(kPublishDefaultColour)} : r.colours;
  c.sizes = r.sizes;
  c.price = r.price;
  c.stock = r.stock;
  c.properties = r.properties;
  c.shop_categories = r.shop_categories;
  c.freight_template_id = r.freight_id;
  c.size_table = r.size_table;
  const std::size_t groups = std::min<std::size_t>(schema.detail_group_keys.size(), 4);
  for (std::size_t k = 0; k < groups; ++k) c.detail_groups.push_back({schema.detail_group_keys[k], {}});
  return c;
}

struct SaveAnswer {
  std::string text;
  bool stopped = false;
  bool timed_out = false;
};

SaveAnswer send_save(PublishServices& services, const ItemSaveJson& json, const std::string& referer,
                     std::stop_token stop) {
  MarketBackend& backend = services.backend;
  const std::string base = backend.session().base_url();
  BackendRequest request;
  request.method = 1;
  request.url = base + std::string(kPublishSavePath);
  request.header_text = "Host: " + backend.hosts().backend + "\r\n" + "Accept: */*\r\n" + "Origin: " + base + "\r\n" +
                        "X-Requested-With: XMLHttpRequest\r\n" + "User-Agent: " + std::string(kPublishSaveAgent) +
                        "\r\n" + "Content-Type: text/plain;charset=UTF-8\r\n" + "Referer: " + referer + "\r\n";
  request.body = json.utf8;
  request.second_try = SecondTry::never;
  request.timeout = services.save_timeout;
  SaveAnswer out;
  if (stop.stop_requested()) {
    out.stopped = true;
    return out;
  }
  const BackendAnswer answer = backend.request(request, stop);
  out.text = answer.text;
  out.timed_out = answer.timed_out;
  // A transfer that the stop ended has no answer to judge. One that arrived whole is
  // judged: the item exists in the shop then, and must be recorded.
  out.stopped = stop.stop_requested() && web::text_trim(answer.raw).empty();
  return out;
}

PublishOutcome not_sent(std::string answer) {
  PublishOutcome out;
  out.kind = PublishOutcome::Kind::not_sent;
  out.answer = std::move(answer);
  return out;
}

PublishOutcome stopped() {
  PublishOutcome out;
  out.kind = PublishOutcome::Kind::stopped;
  return out;
}

// After a failed save the back-end is given a second before the next item, except when it
// said the data itself was wrong.
bool pause_after_failure(PublishServices& services, std::string_view answer, std::stop_token stop) {
  if (contains(answer, kPublishRequestDataError)) return true;
  return services.wait(std::chrono::seconds(1), stop);
}

}  // namespace

std::string item_field_clean(std::string_view field) {
  std::string text = web::text_remove_line_breaks(field);
  text = web::text_replace(text, "|", "");
  text = web::text_replace(text, items::kEmptyField, "");
  return web::text_trim(text);
}

std::string publish_reply_shaped(std::string_view words) { return "message\":\"" + std::string(words) + "\""; }

PublishOutcome market_item_publish_run(PublishServices& services, std::string_view record, std::stop_token stop) {
  const std::vector<std::string> fields = items::item_record_split(record);
  if (fields.size() < static_cast<std::size_t>(items::kItemFieldCount)) return not_sent(std::string(kPublishRecordBroken));
  if (is_empty_item(fields)) return not_sent(publish_reply_shaped(kPublishEmptyItemWords));

  const RecordFields r = read_fields(fields);
  const PublishOptions options =
      publish_settings_load(services.backend.config(), !services.discount.discount_activity_id().empty());

  // The record is published with its own category's schema.
  const PublishSchemaLookup lookup = services.categories.schema_for(r.cid, stop);
  if (stop.stop_requested()) return stopped();
  if (!lookup.loaded) return not_sent(publish_reply_shaped(lookup.message));
  const CategorySchema& schema = lookup.schema;

  ItemSaveContent own = save_content(r, schema);
  own.list_after_publishing = options.list_after_publishing;
  ItemSaveContent first = own;
  std::string placeholder_cid;
  if (options.publish_anti_merge) {
    placeholder_cid = services.categories.placeholder_cid();
    first.cid = placeholder_cid;
    first.properties = services.categories.placeholder_properties_for_publish();
    first.size_table.clear();
  }
  // Nothing is uploaded for a record whose body cannot be made.
  for (const ItemSaveContent* content : {&own, &first}) {
    const ItemSaveJson check = item_save_json_build(*content);
    if (!check.ok()) return not_sent(publish_reply_shaped(check.error));
  }

  // Pictures.
  const std::vector<std::string> covers =
      publish_pictures_upload_list(services, r.covers, picture::kGroupMain, stop);
  if (stop.stop_requested()) return stopped();
  std::vector<std::string> colour_pictures = r.colour_pictures;
  while (colour_pictures.size() < own.colours.size()) {
    colour_pictures.push_back(!r.covers.empty() ? r.covers.front() : services.colour_picture_fallback);
  }
  std::vector<std::string> colour_paths;
  const std::string colour_count = std::to_string(colour_pictures.size());
  for (std::size_t i = 0; i < colour_pictures.size(); ++i) {
    services.observer.log_line(publish_log_time_stamp(0, services.clock) + " 正在上传颜色图" + std::to_string(i + 1) +
                               "/" + colour_count);
    std::string path = market_picture_upload(services, colour_pictures[i], picture::kGroupColour, stop);
    if (stop.stop_requested()) return stopped();
    if (path.empty() && !covers.empty()) path = covers.front();
    colour_paths.push_back(std::move(path));
  }
  for (std::size_t k = 0; k < own.detail_groups.size(); ++k) {
    // A key without a name of its own (a size group was passed over) is uploaded under its key.
    const std::string group = k < schema.detail_group_names.size() ? schema.detail_group_names[k]
                                                                   : schema.detail_group_keys[k];
    own.detail_groups[k].paths = publish_pictures_upload_list(services, r.detail_pictures[k], group, stop);
    if (stop.stop_requested()) return stopped();
  }
  own.cover_paths = covers;
  own.colour_paths = colour_paths;
  const std::vector<PublishDetailGroup> detail_groups = own.detail_groups;
  first.cover_paths = covers;
  first.colour_paths = colour_paths;
  first.detail_groups = detail_groups;

  // The first (or only) save.
  const std::string base = services.backend.session().base_url();
  const ItemSaveJson first_json = item_save_json_build(first);
  if (!first_json.ok()) return not_sent(publish_reply_shaped(first_json.error));
  const SaveAnswer first_answer = send_save(services, first_json, base + "/goods/publish/add?cid=" + first.cid, stop);
  if (first_answer.stopped) return stopped();

  PublishOutcome out;
  out.kind = PublishOutcome::Kind::sent;
  out.answer = first_answer.text;
  if (first_answer.timed_out || web::text_trim(first_answer.text).empty()) {
    // The save may have reached the back-end and made the item before the line went
    // quiet; saying nothing would let a re-publishing pass make a second copy.
    out.status_override = std::string(kPublishSaveUnanswered);
    services.observer.log_line(std::string(kPublishSaveUnanswered));
    pause_after_failure(services, first_answer.text, stop);
    return out;
  }
  if (!save_succeeded(first_answer.text)) {
    pause_after_failure(services, first_answer.text, stop);
    return out;
  }
  const std::string item_id = result_id(first_answer.text);
  if (item_id.empty()) {
    // The answer says "saved" but names no item: nothing to list, move or record.
    out.status_override = options.publish_anti_merge
                              ? std::string(kPublishMaybeStrayInPlaceholder) + placeholder_cid
                              : std::string(kPublishNoItemId);
    return out;
  }
  if (!options.publish_anti_merge) {
    out.saved = true;
    out.item_id = item_id;
    return out;
  }

  // Anti-merge: on sale, a wait, off sale, then the item under its own category. A refused
  // shelf step is logged with the back-end's reason; the save still follows, since the
  // item may already stand where the step would have put it.
  const auto shelf_step = [&](std::string_view operation, std::string_view what) {
    const std::string result = services.shelf.market_item_shelf(item_id, operation);
    if (result != kShelfSucceeded) {
      services.observer.log_line("防止合并同款：商品" + item_id + std::string(what) + "失败：" +
                                 (result.empty() ? std::string("没有回应") : result));
    }
  };
  shelf_step(kShelfOnSale, "上架");
  const auto seconds = static_cast<int>(services.random.between(30, 60));
  const std::string total = std::to_string(seconds);
  services.observer.log_line("正在设置防止合并同款，大约需要" + total + "秒，请稍等...");
  services.observer.countdown(total);
  for (int i = 1; i <= seconds; ++i) {
    if (!services.wait(std::chrono::seconds(1), stop)) {
      services.observer.countdown("");
      services.observer.log_line(std::string(kPublishStrayInPlaceholder) + item_id);
      return stopped();
    }
    services.observer.countdown(std::to_string(i) + "/" + total);
  }
  services.observer.countdown("");
  shelf_step(kShelfOffSale, "下架");

  ItemSaveContent second = own;
  second.item_id = item_id;
  const ItemSaveJson second_json = item_save_json_build(second);
  SaveAnswer second_answer;
  if (second_json.ok()) {
    second_answer = send_save(services, second_json,
                              base + "/goods/publish/edit?cid=" + own.cid + "&itemId=" + item_id, stop);
    if (second_answer.stopped) {
      services.observer.log_line(std::string(kPublishStrayInPlaceholder) + item_id);
      return stopped();
    }
  } else {
    second_answer.text = publish_reply_shaped(second_json.error);
  }
  out.answer = second_answer.text;
  out.item_id = item_id;
  if (save_succeeded(second_answer.text)) {
    services.observer.log_line(std::string(kPublishAntiMergeDone));
    out.saved = true;
    return out;
  }
  services.observer.log_line(std::string(kPublishAntiMergeFailed) + reply_message(second_answer.text));
  // The back-end's reason and the note on the stray item, apart in a one-line cell.
  std::string reason = publish_reply_error_text(second_answer.text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  if (!reason.empty()) reason += std::string(kStatusPartSeparator);
  out.status_override = reason + std::string(kPublishStrayInPlaceholder) + item_id;
  pause_after_failure(services, second_answer.text, stop);
  return out;
}

std::string market_item_publish(PublishServices& services, std::string_view record, std::stop_token stop) {
  return market_item_publish_run(services, record, stop).answer;
}

}  // namespace tavrilo::market
