#pragma once
// A collection observer that records what it was told, and a printer of GBK lists for
// failure messages: shared by the tests of the collection layer.

#include "collect/collect_observer.h"
#include "collect/collect_run.h"
#include "platform/seller_port.h"
#include "support/gbk.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::collect::test {

class RecordingObserver : public CollectObserver {
 public:
  void log_line(const std::string& gbk_text) override {
    std::lock_guard guard(lock_);
    log.push_back(gbk_text);
  }
  void button_caption(CollectMode mode, const std::string& gbk_text) override {
    std::lock_guard guard(lock_);
    captions.emplace_back(mode, gbk_text);
  }
  void source_login(SourceLoginSite site) override {
    std::lock_guard guard(lock_);
    logins.push_back(site);
  }
  void label_text(const std::string& gbk_text) override {
    std::lock_guard guard(lock_);
    labels.push_back(gbk_text);
  }
  void loading_panel_visible(bool visible) override {
    std::lock_guard guard(lock_);
    panel.push_back(visible);
  }
  void pump() override { seller.pump(); }
  int message_box(const platform::MessageBoxRequest& request) override { return seller.message_box(request); }

  std::vector<std::string> log;
  std::vector<std::pair<CollectMode, std::string>> captions;
  std::vector<SourceLoginSite> logins;
  std::vector<std::string> labels;
  std::vector<bool> panel;
  // Where the pumps and questions went.
  platform::ScriptedSellerPort seller;

 private:
  std::mutex lock_;
};

// A run observer that lets everything pass and answers every question with OK: tests
// derive from it and keep only what they read.
class QuietRunObserver : public CollectRunObserver {
 public:
  void log_line(const std::string&) override {}
  void button_caption(CollectMode, const std::string&) override {}
  void source_login(SourceLoginSite) override {}
  void label_text(const std::string&) override {}
  void loading_panel_visible(bool) override {}
  void button_enabled(CollectMode, bool) override {}
  void queue_tab_caption(const std::string&) override {}
  void queue_echo_clear() override {}
  void queue_echo_append(const std::string&) override {}
  void size_notes_clear() override {}
  void pump() override {}
  int message_box(const platform::MessageBoxRequest&) override { return platform::kIdOk; }
};

// GBK text as readable UTF-8.
inline std::string readable(std::string_view gbk) { return tavrilo::test::readable(gbk); }

// A GBK list as readable UTF-8: "[a, b]".
inline std::string readable(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const std::string& entry : list) {
    if (out.size() > 1) out += ", ";
    out += tavrilo::test::readable(entry);
  }
  return out + "]";
}

}  // namespace tavrilo::collect::test
