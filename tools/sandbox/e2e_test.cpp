// The whole program against an in-process sandbox, driven through its windows on the
// offscreen platform: two Taobao items collected through 窗口_采集商品, one edited in the
// item editor, both published from 窗口_发布商品; then the same as a one-key move. The fake
// marketplace is asked afterwards what it received. Pictures of the collection and the
// publishing windows mid-run are left in the build folder's screenshots folder.

#include "sandbox/sandbox.h"

#include "app/application.h"
#include "app/settings.h"
#include "fakes/fake_market_publish.h"
#include "gui/app/startup.h"
#include "gui/collect/collect_window.h"
#include "gui/gui_fixture.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/market/publish_window.h"
#include "gui/qt_text.h"
#include "items/item_record.h"
#include "market/market_client.h"
#include "market/publish_options.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <QAction>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tavrilo::sandbox {
namespace {

using test::process_until;
using test::readable;

// Each wait of the run is bounded, so a fault fails the test instead of hanging CI.
constexpr int kWaitMs = 60000;

std::string u8(std::string_view gbk) { return platform::gbk_to_utf8(gbk); }

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    written = sandbox.write_program_folder(home);
    // Publishing as quickly as the program allows: no listing, discount or anti-merge
    // steps, no closing message; the pauses themselves are skipped through the wait below.
    app::Settings settings(platform::gbk_name(home));
    const std::pair<std::string_view, const char*> keys[] = {
        {market::kKeyPublishInterval, "0"},        {market::kKeyAntiMerge, "0"},
        {market::kKeyListAfterPublishing, "0"},    {market::kKeyDiscountAfterPublishing, "0"},
        {market::kKeyDoneMessage, "0"},            {market::kKeyRepublishFailed, "0"},
        {market::kKeyPictureUploadInterval, "0"}};
    for (const auto& [key, value] : keys) settings.write_text(app::kSectionSettings, key, value);
    std::filesystem::create_directories(folder.path() / "desktop");
    for (const SampleItem& item : sandbox.sample_items()) {
      if (item.site == "淘宝" && addresses.size() < 2) addresses.push_back(item.address);
    }
    QDir().mkpath(QStringLiteral(TAVRILO_SCREENSHOTS));
  }
  ~EndToEnd() override {
    if (startup && startup->collect_window()) startup->collect_window()->stop_worker();
    startup.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  gui::StartupOptions options() {
    gui::StartupOptions o;
    o.program_folder = home;
    o.desktop_folder = folder.path() / "desktop";
    o.executable = "/opt/tavrilo/tavrilo";
    o.instance_folder = QString::fromStdString((folder.path() / "run").string());
    o.instance_name = QStringLiteral("tavrilo-e2e-test");
    o.publish_wait = [](std::chrono::milliseconds, std::stop_token stop) { return !stop.stop_requested(); };
    return o;
  }

  template <class T>
  static T* child(QWidget* parent, const char16_t* name) {
    T* found = parent ? parent->findChild<T*>(QString::fromUtf16(name)) : nullptr;
    EXPECT_NE(found, nullptr) << to_gbk_name(name);
    return found;
  }
  static std::string to_gbk_name(const char16_t* name) { return QString::fromUtf16(name).toStdString(); }

  gui::MainWindow& main() { return *startup->main_window(); }
  gui::CollectWindow& collect() { return *startup->collect_window(); }
  gui::ItemEditorPanel& editor() { return *main().item_editor(); }
  gui::PublishWindow* publish() { return startup->publish_windows()->window(); }
  items::ItemStore& store() { return startup->application().item_store(); }

  std::vector<std::string> titles(items::StoreList list) {
    std::vector<std::string> out;
    const std::size_t count = store().count(list);
    for (std::size_t i = 0; i < count; ++i) out.push_back(items::item_record_split(*store().record(list, i))[2]);
    return out;
  }
  std::vector<std::string> publish_statuses() {
    std::vector<std::string> out;
    QTreeWidget* list = child<QTreeWidget>(publish(), u"超级列表框_迷你商品列表");
    if (!list) return out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(gui::to_gbk(list->topLevelItem(i)->text(2)));
    return out;
  }
  bool all_published(std::size_t rows) {
    if (!publish() || publish()->publishing()) return false;
    const auto statuses = publish_statuses();
    return statuses.size() == rows && std::all_of(statuses.begin(), statuses.end(), [](const std::string& s) {
             return s.find("成功") != std::string::npos;
           });
  }
  // The publishing window's rows and log, for a failure's message.
  std::string publish_report() {
    if (!publish()) return "no publishing window";
    std::string text = publish()->publishing() ? "publishing; rows:" : "idle; rows:";
    for (const std::string& status : publish_statuses()) text += "\n  " + status;
    if (auto* log = publish()->findChild<QPlainTextEdit*>(QStringLiteral("编辑框_发布日志"))) {
      text += "\nlog:\n" + gui::to_gbk(log->toPlainText());
    }
    return readable(text);
  }
  fakes::FakePublishState market_state() {
    return sandbox.market().with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) { return s; });
  }
  void screenshot(QWidget* window, const QString& name) {
    EXPECT_TRUE(window->grab().save(QStringLiteral(TAVRILO_SCREENSHOTS "/") + name)) << name.toStdString();
  }
  void put_addresses() {
    child<QTabWidget>(&collect(), u"选择夹1")->setCurrentIndex(1);
    child<QPlainTextEdit>(&collect(), u"编辑框_商品网址_多个")
        ->setPlainText(QString::fromStdString(addresses[0] + "\n" + addresses[1]));
  }
  // The category of the sample items, as the seller picks it in the main window.
  bool choose_sample_category() {
    main().run_load_step();
    market::MarketClient& client = *main().market();
    if (!process_until([&] { return !client.categories().combo_entries().empty(); }, kWaitMs)) return false;
    if (client.choice().snapshot().current_category.empty()) {
      const std::vector<std::string> entries = client.categories().combo_entries();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].find(kSampleCategoryId) != std::string::npos || entries[i].find("连衣裙") != std::string::npos) {
          client.categories().combo_select(static_cast<int>(i));
          break;
        }
      }
      client.choice().category_schema_load();
    }
    return client.choice().snapshot().category_load_state == market::CategoryLoaded;
  }

  std::vector<std::string> box_texts() {
    std::vector<std::string> texts;
    for (const auto& box : hooks.boxes.asked()) texts.push_back(readable(box.text));
    return texts;
  }

  // Every item the marketplace keeps names only pictures uploaded to it, and at least one
  // cover; its title, category and the other members the program always sends are there.
  void expect_saved_item(const fakes::FakePublishState& state, const fakes::FakeSavedItem& item) {
    const fakes::JsonValue& body = item.json;
    EXPECT_EQ(body.string_at("cid"), std::string(kSampleCategoryId));
    for (const char* member : {"details", "title", "coverImages", "skus", "postage", "saleType", "skuProperties"}) {
      EXPECT_NE(body.find(member), nullptr) << member << " in " << item.body.substr(0, 300);
    }
    const fakes::JsonValue* covers = body.find("coverImages");
    ASSERT_NE(covers, nullptr);
    EXPECT_FALSE(covers->items.empty());
    std::vector<std::string> named;
    for (const fakes::JsonValue& cover : covers->items) named.push_back(cover.string_at("path"));
    if (const fakes::JsonValue* skus = body.find("skus")) {
      for (const fakes::JsonValue& sku : skus->items) {
        if (!sku.string_at("path").empty()) named.push_back(sku.string_at("path"));
      }
    }
    for (const std::string& path : named) {
      const fakes::FakeUploadedPicture* picture = state.picture(path);
      ASSERT_NE(picture, nullptr) << path;
      EXPECT_GT(picture->width, 0) << path;
    }
  }

  test::ScopedUiHooks hooks;
  Sandbox sandbox;
  tavrilo::test::TempFolder folder;
  std::filesystem::path home = folder.path() / "home";
  bool written = false;
  std::vector<std::string> addresses;
  std::unique_ptr<gui::Startup> startup;
};

TEST_F(EndToEnd, CollectEditAndPublishThenTheSameAsAOneKeyMove) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  ASSERT_EQ(addresses.size(), 2u);
  startup = std::make_unique<gui::Startup>(options());
  ASSERT_TRUE(startup->startup_run()) << (box_texts().empty() ? "" : box_texts()[0]);
  ASSERT_NE(startup->collect_window(), nullptr);
  ASSERT_NE(startup->publish_windows(), nullptr);
  ASSERT_TRUE(choose_sample_category());

  // ---- Run 1: collect two items ----
  put_addresses();
  QTest::mouseClick(child<QPushButton>(&collect(), u"按钮_采集商品"), Qt::LeftButton);
  screenshot(&collect(), QStringLiteral("collect_window_mid_run.png"));
  ASSERT_TRUE(process_until(
      [&] { return !collect().worker_running() && store().count(items::StoreList::Items) == 2; }, kWaitMs))
      << store().count(items::StoreList::Items) << " items; boxes: "
      << (box_texts().empty() ? "" : box_texts()[0]);
  const std::vector<std::string> collected = titles(items::StoreList::Items);
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 2; }, kWaitMs));

  // Edit the first row's title in the editor and save it.
  gui::ItemListView& view = editor().list_view();
  view.selectionModel()->setCurrentIndex(view.model()->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();
  QLineEdit* title = child<QLineEdit>(&main(), u"编辑框_商品标题");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(gui::to_gbk(title->text()), collected[0]);
  const std::string edited = "改过标题的连衣裙";
  title->setText(gui::from_gbk(edited));
  QTest::mouseClick(child<QPushButton>(&main(), u"按钮_保存商品"), Qt::LeftButton);
  ASSERT_EQ(titles(items::StoreList::Items), (std::vector<std::string>{edited, collected[1]}))
      << (box_texts().empty() ? "" : box_texts()[0]);

  // Publish both rows from 窗口_发布商品, opened by the toolbar.
  view.selectAll();
  QAction* action = main().toolbar()->findChild<QAction*>(QStringLiteral("发布商品"));
  ASSERT_NE(action, nullptr);
  action->trigger();
  ASSERT_NE(publish(), nullptr);
  QPushButton* start = child<QPushButton>(publish(), u"按钮_开始发布");
  ASSERT_TRUE(process_until([&] { return start->isEnabled() && publish_statuses().size() == 2; }, kWaitMs));
  QTest::mouseClick(start, Qt::LeftButton);
  screenshot(publish(), QStringLiteral("publish_window_mid_run.png"));
  ASSERT_TRUE(process_until([&] { return all_published(2); }, kWaitMs))
      << publish_report();
  for (int row = 0; row < 2; ++row) {
    EXPECT_NE(gui::to_gbk(editor().list_model().row_status(row)).find("成功"), std::string::npos)
        << readable(gui::to_gbk(editor().list_model().row_status(row)));
  }

  fakes::FakePublishState state = market_state();
  ASSERT_EQ(state.items.size(), 2u);
  std::multiset<std::string> published;
  for (const auto& [id, item] : state.items) {
    published.insert(item.json.string_at("title"));
    expect_saved_item(state, item);
  }
  EXPECT_EQ(published, (std::multiset<std::string>{u8(edited), u8(collected[1])}));
  EXPECT_FALSE(state.pictures.empty());
  const std::size_t pictures_after_run1 = state.pictures.size();

  // ---- Run 2: the same two addresses as a one-key move ----
  publish()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(process_until([&] { return !startup->publish_windows()->window_open(); }, kWaitMs));
  collect().show();
  put_addresses();
  QTest::mouseClick(child<QPushButton>(&collect(), u"按钮_一键搬家"), Qt::LeftButton);
  screenshot(&collect(), QStringLiteral("collect_window_move_mid_run.png"));
  // The move collects into its queue, then hands it over to 窗口_发布商品, which publishes
  // without a click.
  ASSERT_TRUE(process_until([&] { return publish() != nullptr; }, kWaitMs))
      << store().count(items::StoreList::MoveQueue) << " queued; boxes: "
      << (box_texts().empty() ? "" : box_texts()[0]);
  screenshot(publish(), QStringLiteral("publish_window_move.png"));
  ASSERT_TRUE(process_until([&] { return all_published(2); }, kWaitMs))
      << publish_report();
  EXPECT_EQ(store().count(items::StoreList::MoveQueue), 0u);
  // The item list of run 1 is untouched.
  EXPECT_EQ(titles(items::StoreList::Items), (std::vector<std::string>{edited, collected[1]}));

  state = market_state();
  ASSERT_EQ(state.items.size(), 4u);
  published.clear();
  for (const auto& [id, item] : state.items) {
    published.insert(item.json.string_at("title"));
    expect_saved_item(state, item);
  }
  // The move cleared the editor first, so both items keep their pages' titles.
  EXPECT_EQ(published, (std::multiset<std::string>{u8(edited), u8(collected[0]), u8(collected[1]), u8(collected[1])}));
  EXPECT_GT(state.pictures.size(), pictures_after_run1);
  EXPECT_TRUE(state.refused_bodies.empty());
}


TEST_F(EndToEnd, OneAddressOfEachSourceSiteGivesOneItemEachWithItsPictures) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  std::vector<std::string> pasted;
  for (const SampleItem& item : sandbox.sample_items()) {
    for (const char* site : {"天猫", "阿里", "蘑菇街", "美丽说"}) {
      if (item.site == site) pasted.push_back(item.address);
    }
  }
  ASSERT_EQ(pasted.size(), 4u);
  startup = std::make_unique<gui::Startup>(options());
  ASSERT_TRUE(startup->startup_run()) << (box_texts().empty() ? "" : box_texts()[0]);
  ASSERT_TRUE(choose_sample_category());

  child<QTabWidget>(&collect(), u"选择夹1")->setCurrentIndex(1);
  std::string lines;
  for (const std::string& address : pasted) lines += address + "\n";
  child<QPlainTextEdit>(&collect(), u"编辑框_商品网址_多个")->setPlainText(QString::fromStdString(lines));
  QTest::mouseClick(child<QPushButton>(&collect(), u"按钮_采集商品"), Qt::LeftButton);
  auto* log = child<QPlainTextEdit>(&collect(), u"编辑框_采集日志");
  ASSERT_TRUE(process_until([&] { return !collect().worker_running() && log->toPlainText().contains(QStringLiteral("采集完成")); },
                            kWaitMs))
      << gui::to_gbk(log->toPlainText());
  EXPECT_EQ(gui::to_gbk(log->toPlainText()), "采集完成：成功4个，失败0个") << readable(gui::to_gbk(log->toPlainText()));
  screenshot(&collect(), QStringLiteral("collect_window_four_sites.png"));
  ASSERT_EQ(store().count(items::StoreList::Items), 4u);
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 4; }, kWaitMs));
  for (std::size_t i = 0; i < 4; ++i) {
    const auto record = items::ItemRecord::parse(*store().record(items::StoreList::Items, i));
    ASSERT_TRUE(record.has_value()) << i;
    EXPECT_FALSE(record->item_title.empty()) << i;
    EXPECT_FALSE(record->item_cover_pictures.empty()) << readable(record->item_title);
  }
  screenshot(&main(), QStringLiteral("main_window_four_sites.png"));
}

}  // namespace
}  // namespace tavrilo::sandbox
