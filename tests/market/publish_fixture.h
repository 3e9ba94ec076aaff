#pragma once
// What the publishing tests share: the fake marketplace with its publishing routes, a
// chosen and loaded category, source pictures (files and addresses on a picture host),
// records built from them, recording doubles of the shop actions and of the publishing
// window, a wait that never sleeps, and a second copy of the program on the same folder.

#include "fakes/fake_market_publish.h"
#include "items/item_record.h"
#include "items/item_store.h"
#include "items/publish_record.h"
#include "market/category_file.h"
#include "market/category_list.h"
#include "market/category_schema.h"
#include "market/earlier_save_hold.h"
#include "market/publish_context.h"
#include "market/publish_loop.h"
#include "market/publish_options.h"
#include "market/shelf_actions.h"
#include "market/shelf_record_news.h"
#include "market_fixture.h"
#include "picture/picture_codec.h"
#include "picture/picture_format.h"
#include "platform/program_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrilo::market::test {

// A picture of the given size and format (2 JPEG, 5 PNG), a colour gradient.
inline std::string make_picture(int width, int height, int format = 2) {
  picture::DecodedPicture decoded;
  decoded.allocate(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = decoded.row(y);
    for (int x = 0; x < width; ++x) {
      row[4 * x] = static_cast<std::uint8_t>(x);
      row[4 * x + 1] = static_cast<std::uint8_t>(y);
      row[4 * x + 2] = static_cast<std::uint8_t>(x + y);
      row[4 * x + 3] = 255;
    }
  }
  const picture::Bytes bytes = picture::encode_picture(decoded, format, 90);
  return std::string(bytes.begin(), bytes.end());
}

// The publishing window as a test sees it. Safe to call from the worker.
struct RecordingPublishObserver : PublishObserver {
  mutable std::mutex lock;
  std::vector<std::string> log;  // every line since the start
  int log_clears = 0;
  std::vector<std::pair<std::size_t, std::string>> statuses;
  std::vector<std::pair<std::size_t, std::string>> main_statuses;
  std::vector<std::string> countdowns;
  std::vector<std::string> buttons;  // caption + (enabled ? " on" : " off")
  std::vector<std::string> boxes;
  std::function<void(const std::string&)> on_log;  // runs outside the lock
  std::function<void()> on_log_clear;  // after a row's look, before its save; outside the lock

  void log_line(const std::string& text) override {
    {
      std::lock_guard guard(lock);
      log.push_back(text);
    }
    if (on_log) on_log(text);
  }
  void log_clear() override {
    {
      std::lock_guard guard(lock);
      ++log_clears;
    }
    if (on_log_clear) on_log_clear();
  }
  void row_status(std::size_t row, const std::string& text) override {
    std::lock_guard guard(lock);
    statuses.emplace_back(row, text);
  }
  void main_row_status(std::size_t row, const std::string& text) override {
    std::lock_guard guard(lock);
    main_statuses.emplace_back(row, text);
  }
  void countdown(const std::string& caption) override {
    std::lock_guard guard(lock);
    countdowns.push_back(caption);
  }
  void start_button(const std::string& caption, bool enabled) override {
    std::lock_guard guard(lock);
    buttons.push_back(caption + (enabled ? " on" : " off"));
  }
  void message_box(const platform::MessageBoxRequest& request) override {
    std::lock_guard guard(lock);
    boxes.push_back(request.text);
  }
  std::vector<std::string> log_copy() const {
    std::lock_guard guard(lock);
    return log;
  }
  std::size_t count_lines(std::string_view text) const {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (const auto& line : log) n += line == text ? 1 : 0;
    return n;
  }
  std::size_t count_containing(std::string_view text) const {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (const auto& line : log) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

struct RecordingShelf : ShelfActions {
  std::mutex lock;
  std::vector<std::string> calls;  // id + ":" + operation
  std::string market_item_shelf(std::string_view item_id, std::string_view operation) override {
    std::lock_guard guard(lock);
    calls.push_back(std::string(item_id) + ":" + std::string(operation));
    return "成功";
  }
};

struct RecordingDiscount : DiscountActions {
  std::mutex lock;
  std::string activity_id;
  std::string discount = "8.5";
  std::string answer = "{\"status\":{\"code\":1001,\"msg\":\"正常\"}}";
  std::vector<std::string> calls;  // activity + ":" + ids + ":" + action + ":" + discount
  std::string discount_activity_id() override {
    std::lock_guard guard(lock);
    return activity_id;
  }
  std::string discount_activity_discount() override {
    std::lock_guard guard(lock);
    return discount;
  }
  std::string market_discount_items_change(std::string_view activity, std::string_view ids, std::string_view action,
                                           std::string_view value) override {
    std::lock_guard guard(lock);
    calls.push_back(std::string(activity) + ":" + std::string(ids) + ":" + std::string(action) + ":" +
                    std::string(value));
    return answer;
  }
};

// A wait that returns at once and records what was asked; `on_wait` may act (stop a run).
struct RecordingWait {
  std::mutex lock;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(std::size_t index)> on_wait;
  platform::ManualClock* clock = nullptr;
  // The wait of this index holds the worker until a stop request.
  std::optional<std::size_t> block_at;
  bool blocked = false;
  std::condition_variable_any changed;

  PublishWait function() {
    return [this](std::chrono::milliseconds duration, std::stop_token stop) {
      std::size_t index;
      {
        std::lock_guard guard(lock);
        waits.push_back(duration);
        index = waits.size() - 1;
        if (clock) clock->advance(duration);
      }
      if (on_wait) on_wait(index);
      if (block_at && *block_at == index) {
        {
          std::lock_guard guard(lock);
          blocked = true;
        }
        changed.notify_all();
        // Held here, as a real wait would be, until the run is stopped.
        std::unique_lock guard(lock);
        changed.wait(guard, stop, [] { return false; });
      }
      return !stop.stop_requested();
    };
  }
  // Waits (really) until the worker sits in the blocking wait.
  bool wait_until_blocked() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), [this] { return blocked; });
  }
  std::vector<std::chrono::milliseconds> copy() {
    std::lock_guard guard(lock);
    return waits;
  }
  std::size_t count(std::chrono::milliseconds duration) {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (auto w : waits) n += w == duration ? 1 : 0;
    return n;
  }
};

class PublishTest : public MarketTest {
 protected:
  PublishTest() {
    wait.clock = &clock;
    // Source pictures on a picture host.
    market.route(fakes::MarketHost::picture, "/src/cover.jpg",
                 [this](fakes::FakeMarket&, const fakes::MarketCall&) {
                   return fakes::text_answer(cover_bytes, "image/jpeg");
                 });
  }

  // Logs in and loads category 连衣裙 (1002) in the main window; its neighbour 单鞋 (2001)
  // becomes the placeholder.
  void choose_category(int index = 0) {
    log_in();
    std::string text;
    for (const auto& entry : kEntries) text += category_line_encipher(entry) + "\r\n";
    list.category_file_parse(text);
    list.combo_select(index);
    choice.category_schema_load();
    market.forget_calls();
  }

  std::string cover_address() const { return "http://" + fakes::FakeMarket::host_name(fakes::MarketHost::picture) + "/src/cover.jpg"; }

  // A picture file in the temporary folder, by its GBK path.
  std::string picture_file(const std::string& name, int width, int height, int format = 2) {
    const std::string bytes = make_picture(width, height, format);
    const auto path = folder.path() / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return platform::gbk_name(path);
  }

  // A record of 35 fields with the given fields set (field number → text).
  static std::string record_with(const std::vector<std::pair<int, std::string>>& set) {
    std::vector<std::string> fields(items::kItemFieldCount, std::string(items::kEmptyField));
    fields[0] = "0";
    fields[1] = "0";
    for (const auto& [n, text] : set) fields[static_cast<std::size_t>(n - 1)] = text;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += "|";
      line += fields[i];
    }
    return line;
  }

  // An item of category 1002 with covers, colour pictures and two detail groups.
  std::string full_record() {
    const std::string colour1 = picture_file("colour1.jpg", 700, 900);
    const std::string colour2 = picture_file("colour2.jpg", 800, 1000);
    const std::string detail1 = picture_file("detail1.jpg", 700, 500);
    const std::string detail2 = picture_file("detail2.png", 660, 400, 5);
    return record_with({{3, "夏季新款连衣裙"},
                        {5, "显瘦百搭"},
                        {7, "123456.78"},
                        {8, "200"},
                        {9, "LYQ-01"},
                        {10, "黑色,白色"},
                        {11, "S,M"},
                        {13, "\"面料\":{\"棉\":\"101\"},\"风格\":{\"韩版\":\"201\"}"},
                        {14, cover_address() + "," + picture_file("cover2.jpg", 640, 832)},
                        {15, colour1 + "," + colour2},
                        {16, detail1},
                        {18, detail2},
                        {20, "1002"},
                        {21, "\"11\":\"新品上架\""},
                        {26, "175"},
                        {28, "偏大一码"},
                        {29, "\"S\":{\"衣长\":\"80\",\"胸围\":\"84\"}"}});
  }

  PublishServices services() {
    PublishServices s{backend, categories, shelf, discount, observer, clock, random, wait.function()};
    s.publish_record = publish_record.get();
    return s;
  }
  // How long a save whose outcome is not known holds its item after its request left: its
  // time-out, the margin, and the listing lag (the item it made shows in the goods list only
  // that long after).
  std::chrono::milliseconds unsettled_span() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(services().save_timeout + kEarlierSaveMargin +
                                                                 listing_lag(config));
  }
  // The program ends and starts again: what it knows of earlier saves is read from the file.
  // The old record ends first, its queued lines on the disk, as a program's end comes
  // before its next start.
  void reload_publish_record() {
    publish_record.reset();
    publish_record = std::make_unique<items::PublishRecord>(folder.path() / std::string(items::kPublishRecordFileName));
  }

  // Another copy of the program on this folder: its own record of earlier saves, read from
  // and written to the same file, its own item list and its own worker (its publishing
  // window); the shop, the clock and the settings are the ones this copy has.
  struct SecondCopy {
    SecondCopy(PublishServices services, const std::filesystem::path& record_file)
        : record(record_file), services_(on_record(std::move(services), record)), worker(services_, store) {}
    items::PublishRecord record;
    items::ItemStore store;
    // What its workers publish with: a publishing window opened anew takes them.
    const PublishServices& worker_services() const { return services_; }

   private:
    PublishServices services_;

   public:
    PublishWorker worker;

   private:
    static PublishServices on_record(PublishServices services, items::PublishRecord& record) {
      services.publish_record = &record;
      return services;
    }
  };
  std::unique_ptr<SecondCopy> second_copy() {
    return std::make_unique<SecondCopy>(services(), folder.path() / std::string(items::kPublishRecordFileName));
  }

  // The seller runs `action` on the listings in the shop items window (管理商品): the shelf
  // actions, each told to the publish record as the window tells it. Gives how many the
  // back-end carried out.
  std::size_t shop_items_batch(const std::vector<std::string>& item_ids, ShelfBatchAction action) {
    struct Quiet final : BatchObserver {
      std::size_t done = 0;
      void log_line(const std::string&) override {}
      void item_done(std::size_t, bool ok) override { done += ok ? 1 : 0; }
    } quiet;
    ShelfRecordNews news(publish_record.get(), backend.session().values().market_shop_id, &clock, listing_lag(config));
    shelf_batch_apply(backend, item_ids, action, quiet, {}, &news);
    return quiet.done;
  }

  // The line of a save of `title` into this shop that left now, its moment on both clocks,
  // and got no answer, as the record keeps it.
  items::PublishMemory unanswered_save(const std::string& title) {
    items::PublishMemory line;
    line.state = items::PublishMemory::State::unsettled;
    line.shop_id = backend.session().values().market_shop_id;
    line.title = title;
    line.note = std::string(items::kStatusSaveUnanswered);
    line.sent_at = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
    const platform::BootTime boot = clock.boot_now();
    line.sent_boot_id = boot.boot_id;
    line.sent_boot_ms = boot.since_boot.count();
    return line;
  }

  // A program folder without a record of earlier saves: the old record ends first (its lines
  // still on their way to the disk go there), then the file goes.
  void publish_record_anew() {
    publish_record.reset();
    record_files_remove();
    publish_record = std::make_unique<items::PublishRecord>(folder.path() / std::string(items::kPublishRecordFileName));
  }
  // The record's database gone (its file and its WAL and shared-memory files beside it).
  void record_files_remove() {
    const std::string db = (folder.path() / std::string(items::kPublishRecordFileName)).string();
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(db + tail);
  }
  // The record as a text record of an earlier release holding `text` left it, read by the
  // next start (which takes it into a database made anew): for entries as such a record
  // wrote them, damaged columns and all.
  void publish_record_from_text(const std::string& text) {
    publish_record.reset();
    record_files_remove();
    ASSERT_TRUE(platform::write_file_atomically(folder.path() / std::string(items::kPublishRecordTextFileName), text));
    reload_publish_record();
  }

  fakes::FakePublishState publish_state() {
    return market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { return s; });
  }

  const std::vector<std::string> kEntries = {"女装|连衣裙|1002", "女鞋|单鞋|2001", "女装-上衣|T恤|100101",
                                             "女鞋-靴子|短靴|200201"};

  std::string cover_bytes = make_picture(900, 900);
  CategoryList list{backend, folder.path(), {"", "", "fenlei"}};
  platform::Random random{11};
  CategoryChoice choice{backend, list, random};
  ChosenCategoryPublishing categories{backend, choice};
  RecordingShelf shelf;
  RecordingDiscount discount;
  RecordingPublishObserver observer;
  RecordingWait wait;
  std::unique_ptr<items::PublishRecord> publish_record =
      std::make_unique<items::PublishRecord>(folder.path() / std::string(items::kPublishRecordFileName));
  items::ItemStore store;
};

}  // namespace tavrilo::market::test
