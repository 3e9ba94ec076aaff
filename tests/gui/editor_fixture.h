#pragma once
// The item list and editor of the main window in a window of their own, with the item
// store, its backups, Config.ini in a temporary program folder and the marketplace client
// talking to the fake marketplace.

#include "app/settings.h"
#include "fakes/fake_market.h"
#include "fakes/test_certificates.h"
#include "gui/gui_fixture.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/qt_text.h"
#include "items/backup.h"
#include "items/item_record.h"
#include "items/item_store.h"
#include "items/publish_record.h"
#include "market/category_file.h"
#include "market/market_client.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrilo::gui::test {

inline const fakes::TestCertificates& certificates() {
  static const fakes::TestCertificates shared;
  return shared;
}

// The categories of the fake marketplace, as the category file lists them.
inline const std::vector<std::string> kCategoryEntries = {"女装|连衣裙|1002", "女鞋|单鞋|2001",
                                                          "女装-上衣|T恤|100101", "女鞋-靴子|短靴|200201"};

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    host.resize(1000, 600);
    panel.set_hint([this](const QString& text) { hints.push_back(text); });
  }

  // A live session saved in Config.ini, as a login leaves it.
  void log_in() { settings.write_text("mogujie", "cookie", market.open_session()); }

  // The category list, with entry `index` chosen and its schema loaded.
  void choose_category(int index) {
    std::string text;
    for (const auto& entry : kCategoryEntries) text += market::category_line_encipher(entry) + "\r\n";
    client.categories().category_file_parse(text);
    client.freight().freight_template_combo_fill();
    client.categories().combo_select(index);
    client.choice().category_schema_load();
  }

  template <class T>
  T* find(const char16_t* name) const {
    return host.findChild<T*>(QString::fromUtf16(name));
  }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : hooks.boxes.asked()) texts.push_back(box.text);
    return texts;
  }

  tavrilo::test::ScopedUiHooks hooks;
  tavrilo::test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  fakes::FakeMarket market{certificates()};
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport{market.hosts().transport_settings()};
  platform::Random random{11};
  app::Settings settings{platform::gbk_name(folder.path())};
  market::MarketClient client{{transport, cookies}, market.hosts(), {folder.path(), {"", "", "fenlei"}}, random};
  // Kept in memory; a test that follows the published rows sets it as the store's watcher.
  items::PublishRecord publish_record;
  items::ItemStore store;
  items::BackupService backups{store, {folder.path(), &clock, nullptr, {}, {}}};
  QWidget host;
  ItemEditorPanel panel{{store, backups, client, settings, &publish_record}, ItemEditorRegions::make_in(&host), &host};
  std::vector<QString> hints;
};

}  // namespace tavrilo::gui::test
