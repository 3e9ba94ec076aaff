#include "market/item_publish.h"

#include "items/item_record.h"
#include "items/publish_record.h"
#include "market/answer_json.h"
#include "market/earlier_save_hold.h"
#include "market/market_texts.h"
#include "market/picture_upload.h"
#include "market/publish_options.h"
#include "market/publish_results.h"
#include "market/shelf_actions.h"
#include "picture/market_picture_rules.h"
#include "platform/clock.h"
#include "web/encoding.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace tavrilo::market {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

constexpr std::string_view kSaveSuccessWords[] = {"成功", "保存成功", "已经上架", "上架成功"};

// The back-end's words of a save that succeeded, anywhere in its answer (letter case
// respected).
bool save_words(std::string_view answer) {
  for (std::string_view word : kSaveSuccessWords) {
    if (contains(answer, word)) return true;
  }
  return false;
}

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
  std::string text;  // GBK, unescaped
  AnswerVerdict verdict;  // the answer as JSON (answer_json.h)
  bool stopped = false;
  bool timed_out = false;
  std::string failure;  // why the request failed; empty when it did not
};

// What a save's answer says of the item. It says only as whole JSON, and only one thing:
// saved, where its words of success stand and no member says failure; refused, where a
// member says failure and no word of success stands. An answer that is no JSON or cut short
// (a proxy's page, a dropped line), or that says both or neither, leaves the item unknown:
// a save believed refused that made the item would be sent again.
enum class SaveSaid { saved, refused, unknown };

SaveSaid save_said(const SaveAnswer& answer) {
  if (!answer.verdict.whole) return SaveSaid::unknown;
  const bool words = save_words(answer.text);
  if (words && !answer.verdict.failure) return SaveSaid::saved;
  if (!words && answer.verdict.failure) return SaveSaid::refused;
  return SaveSaid::unknown;
}

// Why a save's answer leaves its item unknown, after the status: the request's failure, or
// why the answer says nothing (cut short, no JSON) or says both.
std::string unknown_reason(const SaveAnswer& answer) {
  if (!answer.failure.empty()) return answer.failure;
  return answer.verdict.why_not();
}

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
  // The bytes as they came (UTF-8): the parser reads them, and its text is made from them.
  request.conversion = web::kConvertNone;
  request.unescaped_text = false;
  SaveAnswer out;
  if (stop.stop_requested()) {
    out.stopped = true;
    return out;
  }
  const BackendAnswer answer = backend.request(request, stop);
  // The time-out's own text is the program's (GBK) already.
  out.text = web::json_unescape(std::string_view(answer.timed_out ? answer.raw : web::gbk_from_utf8(answer.raw)));
  if (!answer.timed_out) out.verdict = answer_verdict(answer.raw);
  out.timed_out = answer.timed_out;
  out.failure = answer.request_failure;
  // A transfer that the stop ended has no answer to judge. One that arrived whole is
  // judged: the item exists in the shop then, and must be recorded.
  out.stopped = stop.stop_requested() && web::text_trim(answer.raw).empty();
  return out;
}

PublishOutcome refused(std::string words, std::string request_failure = {}) {
  PublishOutcome out;
  out.kind = PublishOutcome::Kind::refused;
  out.refusal = std::move(words);
  out.request_failure = std::move(request_failure);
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

// What one record is published with once it has passed its checks.
struct PublishPlan {
  RecordFields fields;
  PublishOptions options;
  CategorySchema schema;
  ItemSaveContent own;    // under the record's own category
  ItemSaveContent first;  // the first save: `own`, or the placeholder's with anti-merge
  std::string placeholder_cid;
};

// One record's way through publishing, phase by phase. A phase that ends the item gives
// its outcome; the next phase runs only when it gives none.
class ItemPublishing {
 public:
  ItemPublishing(PublishServices& services, std::stop_token stop, std::string_view next_record,
                 std::function<void(const std::string&)> told_row)
      : services_(services), stop_(std::move(stop)), next_record_(next_record) {
    // Another copy stopped while it holds the record's lock is waited for until the stop,
    // and the row and the log say which copy, so that the seller can let it go on or end it.
    record_wait_.stop = stop_;
    record_wait_.told = [this, told_row = std::move(told_row)](const std::string& status) {
      if (told_row) told_row(status);
      services_.observer.log_line(status);
    };
  }

  PublishOutcome run(std::string_view record) {
    record_ = record;
    if (auto ended = prepare(record)) return *ended;
    if (auto ended = claim()) return *ended;
    if (!upload_pictures()) {
      // Nothing went out: the entry would say otherwise.
      forget();
      return stopped();
    }
    if (auto ended = first_save()) return *ended;
    if (!anti_merge_shelf_cycle()) return stopped_after_save(std::string(kPublishStrayInPlaceholder) + item_id_);
    return second_save();
  }

 private:
  // The record's fields, the options, the schema of the record's own category and the
  // contents of the saves; nothing is uploaded for a record whose body cannot be made.
  std::optional<PublishOutcome> prepare(std::string_view record) {
    const std::vector<std::string> split = items::item_record_split(record);
    if (split.size() < static_cast<std::size_t>(items::kItemFieldCount)) return refused({});
    if (is_empty_item(split)) return refused(std::string(kPublishEmptyItemWords));

    plan_.fields = read_fields(split);
    plan_.options = publish_settings_load(services_.backend.config(), !services_.discount.discount_activity_id().empty());

    // The record is published with its own category's schema.
    PublishSchemaLookup lookup = services_.categories.schema_for(plan_.fields.cid, stop_);
    if (stop_.stop_requested()) return stopped();
    if (!lookup.loaded) return refused(lookup.message, std::move(lookup.request_failure));
    plan_.schema = std::move(lookup.schema);

    plan_.own = save_content(plan_.fields, plan_.schema);
    plan_.own.list_after_publishing = plan_.options.list_after_publishing;
    plan_.first = plan_.own;
    if (plan_.options.publish_anti_merge) {
      plan_.placeholder_cid = services_.categories.placeholder_cid();
      plan_.first.cid = plan_.placeholder_cid;
      plan_.first.properties = services_.categories.placeholder_properties_for_publish();
      plan_.first.size_table.clear();
    }
    for (const ItemSaveContent* content : {&plan_.own, &plan_.first}) {
      const ItemSaveJson check = item_save_json_build(*content);
      if (!check.ok()) return refused(check.error);
    }
    return std::nullopt;
  }

  // Covers, colour pictures and detail groups; false when a stop ended the uploads.
  bool upload_pictures() {
    const RecordFields& r = plan_.fields;
    ItemSaveContent& own = plan_.own;
    std::vector<std::string> colour_pictures = r.colour_pictures;
    while (colour_pictures.size() < own.colours.size()) {
      colour_pictures.push_back(!r.covers.empty() ? r.covers.front() : services_.colour_picture_fallback);
    }
    PicturesAhead ahead(upload_order(colour_pictures), next_first_picture());
    const std::vector<std::string> covers =
        publish_pictures_upload_list(services_, r.covers, picture::kGroupMain, stop_, &ahead);
    if (stop_.stop_requested()) return false;
    std::vector<std::string> colour_paths;
    const std::string colour_count = std::to_string(colour_pictures.size());
    for (std::size_t i = 0; i < colour_pictures.size(); ++i) {
      services_.observer.log_line(publish_log_time_stamp(0, services_.clock) + " 正在上传颜色图" +
                                  std::to_string(i + 1) + "/" + colour_count);
      std::string path = market_picture_upload(services_, colour_pictures[i], picture::kGroupColour, stop_, &ahead);
      if (stop_.stop_requested()) return false;
      if (path.empty() && !covers.empty()) path = covers.front();
      colour_paths.push_back(std::move(path));
    }
    for (std::size_t k = 0; k < own.detail_groups.size(); ++k) {
      own.detail_groups[k].paths =
          publish_pictures_upload_list(services_, r.detail_pictures[k], detail_group(k), stop_, &ahead);
      if (stop_.stop_requested()) return false;
    }
    own.cover_paths = covers;
    own.colour_paths = colour_paths;
    plan_.first.cover_paths = covers;
    plan_.first.colour_paths = std::move(colour_paths);
    plan_.first.detail_groups = own.detail_groups;
    return true;
  }

  // A key without a name of its own (a size group was passed over) is uploaded under its key.
  std::string detail_group(std::size_t k) const {
    return k < plan_.schema.detail_group_names.size() ? plan_.schema.detail_group_names[k]
                                                      : plan_.schema.detail_group_keys[k];
  }

  // Every picture the record uploads, in order, with its group.
  std::vector<PicturesAhead::Entry> upload_order(const std::vector<std::string>& colour_pictures) const {
    std::vector<PicturesAhead::Entry> order;
    const auto add_list = [&](const std::vector<std::string>& pictures, const std::string& group) {
      const std::size_t count = std::min(pictures.size(), publish_pictures_upload_limit(group));
      for (std::size_t i = 0; i < count; ++i) order.emplace_back(pictures[i], group);
    };
    add_list(plan_.fields.covers, picture::kGroupMain);
    for (const std::string& colour : colour_pictures) order.emplace_back(colour, picture::kGroupColour);
    for (std::size_t k = 0; k < plan_.own.detail_groups.size(); ++k) {
      add_list(plan_.fields.detail_pictures[k], detail_group(k));
    }
    return order;
  }

  // The first cover of the record published next, the first picture it uploads.
  std::optional<PicturesAhead::Entry> next_first_picture() const {
    if (next_record_.empty()) return std::nullopt;
    const std::vector<std::string> split = items::item_record_split(next_record_);
    if (split.size() < static_cast<std::size_t>(items::kItemFieldCount)) return std::nullopt;
    const std::vector<std::string> covers = read_fields(split).covers;
    if (covers.empty()) return std::nullopt;
    return PicturesAhead::Entry{covers.front(), picture::kGroupMain};
  }

  // Written down before anything goes (the pictures, then the save): a run killed while the
  // save is on its way leaves the next one knowing that the shop may hold the item. Where
  // that cannot be written, the item goes no further, and none of its pictures is uploaded:
  // the save's outcome could be forgotten, and the item sent twice. The line is written
  // under the record's lock only when no other copy of the program wrote a save of the item
  // since this run looked for it in the shop.
  std::optional<PublishOutcome> claim() {
    shop_id_ = services_.backend.session().values().market_shop_id;
    const items::PublishRecord::Claim claim = claim_save();
    if (claim.outcome == items::PublishRecord::Claim::Outcome::other_copy) return other_copy_refusal(*claim.other);
    if (claim.outcome == items::PublishRecord::Claim::Outcome::claimed) return std::nullopt;
    // Stopped while the record's lock was waited for: nothing was claimed.
    if (stop_.stop_requested()) return stopped();
    return record_unwritable();
  }
  // The record could not be written: nothing goes, and the entry says nothing went.
  PublishOutcome record_unwritable() {
    const std::string reason = services_.publish_record->write_problem();
    forget();
    PublishOutcome out = refused(std::string(kPublishRecordUnwritable));
    out.status_override = std::string(kPublishRecordUnwritable) + web::failure_suffix(reason);
    services_.observer.log_line(out.status_override);
    return out;
  }

  // The first (or only) save. It ends the item unless anti-merge publishing goes on with
  // the item it made.
  std::optional<PublishOutcome> first_save() {
    base_ = services_.backend.session().base_url();
    const ItemSaveJson json = item_save_json_build(plan_.first);
    if (!json.ok() || stop_.stop_requested()) {
      // Nothing went out.
      forget();
      return json.ok() ? stopped() : refused(json.error);
    }
    // The entry keeps the moment the save request leaves, not the claim's (the pictures
    // were uploaded in between): a restart or another copy waits the save's whole time-out
    // from when it left, and a status names that moment, never the claim's. It is written
    // just before the request goes, so a disk slow to take it makes the moment a little
    // early, which the margin covers; it is written whenever a save goes, since until then
    // the entry says that nothing left. Uploads that outlasted another copy's wait for the
    // claim let that copy look, find nothing and send the item: the moment is written, as
    // the claim was, only when no other copy wrote a save of the item or its title since the
    // claim, and otherwise this save does not go.
    if (services_.publish_record != nullptr) {
      const items::PublishRecord::Claim left = services_.publish_record->claim(
          record_, unsettled_memory(kPublishSaveUnanswered), record_wait_, items::PublishRecord::Since::claim);
      if (left.outcome == items::PublishRecord::Claim::Outcome::other_copy) return other_copy_refusal(*left.other);
      if (left.outcome != items::PublishRecord::Claim::Outcome::claimed) {
        if (stop_.stop_requested()) {
          // Stopped while the record's lock was waited for: nothing went out.
          forget();
          return stopped();
        }
        return record_unwritable();
      }
    }
    out_.save_sent = true;
    const SaveAnswer answer = send_save(services_, json, base_ + "/goods/publish/add?cid=" + plan_.first.cid, stop_);
    if (answer.stopped) {
      // Cut off on its way: the back-end may have made the item all the same.
      const std::string status = std::string(kPublishSaveUnanswered) + web::failure_suffix(kPublishStoppedReason);
      remember(items::PublishMemory::State::unsettled, status);
      services_.observer.log_line(status);
      return stopped_after_save(status);
    }

    out_.kind = PublishOutcome::Kind::sent;
    out_.answer = answer.text;
    out_.request_failure = answer.failure;
    const bool unanswered = answer.timed_out || web::text_trim(answer.text).empty();
    const SaveSaid said = unanswered ? SaveSaid::unknown : save_said(answer);
    if (said == SaveSaid::unknown) {
      // The save may have reached the back-end and made the item before the line went
      // quiet or the answer was lost, or its answer says so in words that cannot be
      // believed; saying nothing would let a re-publishing pass make a second copy.
      const std::string_view status = unanswered ? kPublishSaveUnanswered : kPublishSaveUnreadable;
      const std::string reason = unanswered ? answer.failure : unknown_reason(answer);
      out_.status_override = std::string(status);
      // The row says why after the status, as it does the transport's reason.
      out_.request_failure = reason;
      services_.observer.log_line(std::string(status) + web::failure_suffix(reason));
      remember(items::PublishMemory::State::unsettled, std::string(status) + web::failure_suffix(reason));
      pause_after_failure(services_, answer.text, stop_);
      return out_;
    }
    if (said == SaveSaid::refused) {
      // The back-end said why it made nothing.
      forget();
      pause_after_failure(services_, answer.text, stop_);
      return out_;
    }
    item_id_ = answer.verdict.result.value_or(std::string());
    if (item_id_.empty()) {
      // The answer says "saved" but names no item: nothing to list, move or record, and
      // the shop may hold it under its title.
      out_.status_override = plan_.options.publish_anti_merge
                                 ? std::string(kPublishMaybeStrayInPlaceholder) + plan_.placeholder_cid
                                 : std::string(kPublishNoItemId);
      remember(items::PublishMemory::State::unsettled, out_.status_override);
      return out_;
    }
    if (!plan_.options.publish_anti_merge) {
      remember(items::PublishMemory::State::published, {});
      out_.saved = true;
      out_.item_id = item_id_;
      return out_;
    }
    remember(items::PublishMemory::State::placeholder, std::string(kPublishStrayInPlaceholder) + item_id_);
    return std::nullopt;
  }

  // Anti-merge: on sale, a wait, off sale. A refused shelf step is logged with the
  // back-end's reason; the save still follows, since the item may already stand where the
  // step would have put it. False when a stop ended the wait.
  bool anti_merge_shelf_cycle() {
    const auto shelf_step = [&](std::string_view operation, std::string_view what) {
      const std::string result = services_.shelf.market_item_shelf(item_id_, operation);
      if (result != kShelfSucceeded) {
        services_.observer.log_line("防止合并同款：商品" + item_id_ + std::string(what) + "失败：" +
                                    (result.empty() ? std::string("没有回应") : result));
      }
    };
    shelf_step(kShelfOnSale, "上架");
    const auto seconds = static_cast<int>(services_.random.between(30, 60));
    const std::string total = std::to_string(seconds);
    services_.observer.log_line("正在设置防止合并同款，大约需要" + total + "秒，请稍等...");
    services_.observer.countdown(total);
    for (int i = 1; i <= seconds; ++i) {
      if (!services_.wait(std::chrono::seconds(1), stop_)) {
        services_.observer.countdown("");
        services_.observer.log_line(std::string(kPublishStrayInPlaceholder) + item_id_);
        return false;
      }
      services_.observer.countdown(std::to_string(i) + "/" + total);
    }
    services_.observer.countdown("");
    shelf_step(kShelfOffSale, "下架");
    return true;
  }

  // The item saved again under its own category.
  PublishOutcome second_save() {
    out_.item_id = item_id_;
    ItemSaveContent second = plan_.own;
    second.item_id = item_id_;
    const ItemSaveJson json = item_save_json_build(second);
    if (!json.ok()) {
      // Nothing was sent: the first save's answer stays the last one.
      anti_merge_failed(json.error, json.error);
      pause_after_failure(services_, json.error, stop_);
      return out_;
    }
    const SaveAnswer answer = send_save(
        services_, json, base_ + "/goods/publish/edit?cid=" + plan_.own.cid + "&itemId=" + item_id_, stop_);
    if (answer.stopped) {
      services_.observer.log_line(std::string(kPublishStrayInPlaceholder) + item_id_);
      return stopped_after_save(std::string(kPublishStrayInPlaceholder) + item_id_);
    }
    out_.answer = answer.text;
    out_.request_failure = answer.failure;
    if (save_said(answer) == SaveSaid::saved) {
      services_.observer.log_line(std::string(kPublishAntiMergeDone));
      remember(items::PublishMemory::State::published, {});
      out_.saved = true;
      return out_;
    }
    // The back-end's reason and the note on the stray item, apart in a one-line cell.
    std::string reason = publish_reply_error_text(answer.text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    anti_merge_failed(reply_message(answer.text) + web::failure_suffix(answer.failure), reason);
    pause_after_failure(services_, answer.text, stop_);
    return out_;
  }

  // The second save failed: the log says why, the status adds the stray item.
  void anti_merge_failed(std::string_view logged_reason, std::string status_reason) {
    services_.observer.log_line(std::string(kPublishAntiMergeFailed) + std::string(logged_reason));
    if (!status_reason.empty()) status_reason += std::string(kStatusPartSeparator);
    out_.status_override = status_reason + std::string(kPublishStrayInPlaceholder) + item_id_;
    remember(items::PublishMemory::State::placeholder, out_.status_override);
  }

  // What became of the save, for the publish record (nothing without one); false when it
  // could not be written.
  bool remember(items::PublishMemory::State state, std::string note) {
    if (services_.publish_record == nullptr) return true;
    items::PublishMemory memory;
    memory.state = state;
    memory.shop_id = shop_id_;
    memory.item_id = item_id_;
    // The title the save sent, as the shop's goods list gives titles back (trimmed).
    memory.title = items::publish_sent_title(record_);
    memory.note = std::move(note);
    return services_.publish_record->remember(record_, std::move(memory), record_wait_);
  }
  void forget() {
    if (services_.publish_record != nullptr) services_.publish_record->forget(record_, shop_id_, record_wait_);
  }
  // The "unsettled" line of the save about to go, with the moment it goes, on the wall
  // clock and on the boot's own.
  // `note`: kStatusSaveNotLeft for the claim, kPublishSaveUnanswered as the request leaves.
  items::PublishMemory unsettled_memory(std::string_view note) {
    items::PublishMemory memory;
    memory.state = items::PublishMemory::State::unsettled;
    memory.shop_id = shop_id_;
    memory.title = items::publish_sent_title(record_);
    memory.note = std::string(note);
    const platform::BootTime boot = services_.clock.boot_now();
    memory.sent_at = now_ms();
    memory.sent_boot_id = boot.boot_id;
    memory.sent_boot_ms = boot.since_boot.count();
    return memory;
  }
  std::int64_t now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(services_.clock.now().time_since_epoch()).count();
  }
  items::PublishRecord::Claim claim_save() {
    if (services_.publish_record == nullptr) return {items::PublishRecord::Claim::Outcome::claimed, std::nullopt};
    return services_.publish_record->claim(record_, unsettled_memory(items::kStatusSaveNotLeft), record_wait_);
  }

  // The row of an item another copy saved: its save's time, or the shop's item.
  static std::string other_copy_status(const items::PublishMemory& other, const platform::Clock& clock) {
    return std::string(kPublishOtherCopyLead) + publish_save_named(other, clock) + std::string(kPublishOtherCopyTail);
  }
  // Another copy sends the item (or another record of its title): this run does not.
  PublishOutcome other_copy_refusal(const items::PublishMemory& other) const {
    PublishOutcome out = refused(std::string(kPublishOtherCopyLead));
    out.status_override = other_copy_status(other, services_.clock);
    services_.observer.log_line(out.status_override);
    return out;
  }

  // A stop after a save went out: the item may stand in the shop, as `status` says.
  PublishOutcome stopped_after_save(std::string status) const {
    PublishOutcome out = stopped();
    out.save_sent = true;
    out.item_id = item_id_;
    out.status_override = std::move(status);
    return out;
  }

  PublishServices& services_;
  std::stop_token stop_;
  items::RecordWait record_wait_;  // how the record's writes wait for another copy's lock
  std::string_view next_record_;
  PublishPlan plan_;
  PublishOutcome out_;
  std::string base_;     // the back-end's address when the first save went
  std::string item_id_;  // the item the first save made
  std::string_view record_;
  std::string shop_id_;  // the shop of the login the first save went to
};

}  // namespace

std::string item_field_clean(std::string_view field) {
  std::string text = web::text_remove_line_breaks(field);
  text = web::text_replace(text, "|", "");
  text = web::text_replace(text, items::kEmptyField, "");
  return web::text_trim(text);
}

bool publish_status_unsettled(std::string_view status) {
  return status.starts_with(kPublishSaveUnanswered) || status.starts_with(kPublishSaveUnreadable);
}

std::string publish_reply_shaped(std::string_view words) { return "message\":\"" + std::string(words) + "\""; }

PublishOutcome market_item_publish_run(PublishServices& services, std::string_view record, std::stop_token stop,
                                       std::string_view next_record, std::function<void(const std::string&)> told_row) {
  return ItemPublishing(services, std::move(stop), next_record, std::move(told_row)).run(record);
}

std::string market_item_publish(PublishServices& services, std::string_view record, std::stop_token stop) {
  const PublishOutcome outcome = market_item_publish_run(services, record, stop);
  if (outcome.kind != PublishOutcome::Kind::refused) return outcome.answer;
  return outcome.refusal.empty() ? std::string(kPublishRecordBroken) : publish_reply_shaped(outcome.refusal);
}

}  // namespace tavrilo::market
