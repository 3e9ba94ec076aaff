#pragma once
// What the tests of the collect run, the one-key move and the picture download share: a
// recording observer of every window report in order, the fake Taobao item with its
// pictures, and the services and the seller a run works through.

#include "collect/move_run.h"
#include "collect/recording_observer.h"
#include "fakes/fake_source_sites.h"
#include "items/item_fakes.h"
#include "picture/picture_filter.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/paths.h"
#include "platform/seller_port.h"
#include "platform/ui_hooks.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect::test {

// Every report of a collect run, a move or a download as one line ("button 0 disabled",
// "caption 0 正在加载", ...), in order; the run's pumps and questions go to `seller`.
class RecordingRunObserver final : public MoveRunObserver {
 public:
  explicit RecordingRunObserver(platform::SellerPort& seller) : seller_(seller) {}

  void pump() override { seller_.pump(); }
  int message_box(const platform::MessageBoxRequest& request) override { return seller_.message_box(request); }
  void log_line(const std::string& text) override { add("log " + text); }
  void button_caption(CollectMode mode, const std::string& text) override {
    add("caption " + std::to_string(static_cast<int>(mode)) + " " + text);
  }
  void source_login(SourceLoginSite) override { add("login"); }
  void label_text(const std::string& text) override {
    // The picture downloads of an item folder report their own progress; only the
    // items' progress is of interest here.
    if (text.find("个商品") != std::string::npos) add("label " + text);
  }
  void loading_panel_visible(bool visible) override { add(visible ? "panel shown" : "panel hidden"); }
  void button_enabled(CollectMode mode, bool enabled) override {
    add("button " + std::to_string(static_cast<int>(mode)) + (enabled ? " enabled" : " disabled"));
  }
  void queue_tab_caption(const std::string& text) override { add("tab " + text); }
  void queue_echo_clear() override { add("echo cleared"); }
  void queue_echo_append(const std::string& text) override { add("queued " + text); }
  void size_notes_clear() override { add("size notes cleared"); }
  void item_editor_clear() override { add("editor cleared"); }
  void move_timer_start(std::chrono::milliseconds period) override {
    add("timer started " + std::to_string(period.count()));
  }
  void move_timer_stop() override { add("timer stopped"); }
  void open_publish_window(std::size_t count) override { add("publish window " + std::to_string(count)); }

  std::vector<std::string> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  // The events that start with `prefix`, in order.
  std::vector<std::string> events_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }
  // The events without the panel, label and picture-filtering reports of the items.
  std::vector<std::string> frame() const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e.starts_with("label ") || e.starts_with("panel ") || e.starts_with("log ") || e.ends_with("正在过滤杂图")) {
        continue;
      }
      out.push_back(e);
    }
    return out;
  }
  // Waits until the run of `mode` has enabled its button again (its last report).
  bool wait_for_end(CollectMode mode) {
    const std::string wanted = "button " + std::to_string(static_cast<int>(mode)) + " enabled";
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(30), [&] {
      for (const auto& e : events_) {
        if (e == wanted) return true;
      }
      return false;
    });
  }

 private:
  void add(std::string event) {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  platform::SellerPort& seller_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class FakePublishing final : public PublishingBusy {
 public:
  bool publishing_busy() const override { return busy.load(); }
  std::atomic<bool> busy{false};
};

// The fake Taobao item served with its covers, and the services of a run.
class RunFixture : public ::testing::Test {
 protected:
  // `extra_names`: further host names the fake sites' certificate must cover.
  explicit RunFixture(std::vector<std::string> extra_names = {})
      : sites(std::move(extra_names)),
        transport(sites.transport_settings()),
        relay([](std::string_view, std::string_view, std::string_view, std::string_view) {
                return web::RequestAnswer{"0", {}};
              },
              [] { return RelayEndpoint{"http://service.tavrilo.invalid/", "zqvapp/"}; }),
        clock(platform::from_local({2016, 10, 1, 9, 30, 0})) {
    gzip.gzip_codec_init();
    fakes::install_taobao(sites, item);
    for (const char* path : {"/bao/uploaded/i1/cover1.jpg", "/bao/uploaded/i2/cover2.jpg"}) {
      const picture::Bytes cover = fakes::fixture_picture(400, 400, picture::kFormatJpeg, 7);
      sites.answer(fakes::kTaobaoPictureHost, path,
                   fakes::text_answer(std::string(cover.begin(), cover.end()), "image/jpeg"));
    }
    collect_settings.picture_save_folder = platform::gbk_name(temp.path() / platform::fs_path("图片下载")) + "/";
  }
  ~RunFixture() override {
    worker.stop_and_wait();
    platform::ui_hooks().reset();
  }

  CollectRunServices services() {
    return CollectRunServices{{transport, cookies, {}, &seller},
                              hosts,
                              relay,
                              gzip,
                              store,
                              mapper,
                              editor,
                              [this] { return collect_settings; },
                              picture::picture_temp_folder(platform::gbk_name(temp.path()), clock.local_now()),
                              move_mode};
  }

  int on_box(const platform::MessageBoxRequest& request) {
    std::function<void()> action;
    {
      std::lock_guard guard(box_lock);
      box_texts.push_back(request.text);
      box_styles.push_back(request.style);
      action = box_action;
    }
    if (action) action();
    return platform::kIdOk;
  }
  std::vector<std::string> boxes() {
    std::lock_guard guard(box_lock);
    return box_texts;
  }
  void set_box_action(std::function<void()> action) {
    std::lock_guard guard(box_lock);
    box_action = std::move(action);
  }

  fakes::TaobaoItem item;
  fakes::FakeSourceSites sites;
  platform::HttpTransport transport;
  PageRelay relay;
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::Hosts hosts;
  web::GzipCodec gzip;
  items::ItemStore store;
  items::test::FakeMapper mapper;
  items::test::FakeEditor editor;
  app::CollectSettings collect_settings;
  std::atomic<int> move_mode{0};
  tavrilo::test::TempFolder temp;
  std::mutex box_lock;
  std::vector<std::string> box_texts;
  std::vector<int> box_styles;
  std::function<void()> box_action;

  // The seller of the runs: every message box is recorded by on_box.
  class Seller final : public platform::SellerPort {
   public:
    explicit Seller(RunFixture& fixture) : fixture_(fixture) {}
    int message_box(const platform::MessageBoxRequest& request) override { return fixture_.on_box(request); }

   private:
    RunFixture& fixture_;
  };
  Seller seller{*this};
  CollectionWorker worker{seller};
};

}  // namespace tavrilo::collect::test
