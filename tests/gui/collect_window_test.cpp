/*
 * Tests of CollectWindow against fake source sites reached over HTTP. The fixture writes a hosts
 * file that sends every source site to the fakes and builds an Application on that folder. It
 * gives the window services whose callbacks only count or record what they are asked, so each test
 * checks the widgets, the ini settings, the item store and those records. Collects, moves and
 * downloads run on a worker thread. A test starts one with a click and waits in process_until
 * until the worker has stopped and the download button is enabled again.
 */
#include "gui/collect/collect_window.h"

#include "app/application.h"
#include "collect/download_run.h"
#include "collect/move_run.h"
#include "fakes/fake_maker_service.h"
#include "fakes/fake_source_sites.h"
#include "gui/collect/collect_settings_window.h"
#include "gui/gui_fixture.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "items/backup_names.h"
#include "items/backup_service.h"
#include "items/backup_text.h"
#include "items/item_fakes.h"
#include "items/item_record.h"
#include "platform/hosts.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/temp_folder.h"
#include "web/text_routines.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// Failure output shows the texts, not their code units.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tavrilo::gui {
namespace {

using test::process_until;
using test::readable;

// The editor of the main window, which only the GUI thread may read.
class GuiThreadEditor final : public items::EditorSnapshotSource {
 public:
  // Counts each call and notes whether any came from a thread other than the GUI thread, so a test
  // can show that the worker reached the editor only through the window. It returns whatever the
  // test put in values.
  items::EditorSnapshot editor_snapshot() override {
    ++calls;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) off_gui_thread = true;
    return values;
  }
  items::EditorSnapshot values;
  // Atomic, because the call may come on a worker thread while the test thread reads these.
  std::atomic<int> calls{0};
  std::atomic<bool> off_gui_thread{false};
};

// The program folder with a hosts file that sends every source site to the fakes.
std::filesystem::path program_folder_for(const test::TempFolder& folder, const fakes::FakeSourceSites& sites) {
  platform::Hosts hosts;
  const platform::TransportSettings transport = sites.transport_settings();
  // Each connect_to entry and the extra CA file of the fakes' transport go into the hosts file.
  // The Application built on this folder then sends its source-site requests to the fakes.
  for (const std::string& entry : transport.connect_to) hosts.add_connect_to(entry);
  hosts.set_ca_file(transport.extra_ca_file);
  platform::write_file_atomically(folder.path() / std::string(platform::kHostsFileName), hosts.to_text());
  return folder.path();
}

class CollectWindowTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so hooks, sites, item, folder and clock all exist
  // before app calls program_folder_for. The window comes last, from make_services, which reads
  // members declared above it.
  CollectWindowTest()
      : app(program_folder_for(folder, sites), &clock, &seller_port()), window(make_services()) {
    fakes::install_taobao(sites, item);
    // Both cover paths get the same 400 by 400 JPEG, so a run that fetches pictures finds them.
    for (const char* path : {"/bao/uploaded/i1/cover1.jpg", "/bao/uploaded/i2/cover2.jpg"}) {
      const picture::Bytes cover = fakes::fixture_picture(400, 400, picture::kFormatJpeg, 7);
      sites.answer(fakes::kTaobaoPictureHost, path,
                   fakes::text_answer(std::string(cover.begin(), cover.end()), "image/jpeg"));
    }
    window.show();
  }
  // Stopping the worker here keeps a run from outliving the members that its callbacks write to.
  ~CollectWindowTest() override { window.stop_worker(); }

  CollectWindowServices make_services() {
    CollectWindowServices s(app);
    s.mapper = &mapper;
    s.editor = &editor;
    s.item_editor_clear = [this] { ++editor_clears; };
    s.size_notes_clear = [this] { ++size_notes_clears; };
    s.log_line = [this](const std::string& text) { logged.push_back(text); };
    s.publishing_busy = [this] { return publishing_busy; };
    s.open_publish_window = [this](std::size_t count) { publish_windows.push_back(count); };
    // An empty category_refusal lets runs start; a text refuses them with that text. Each check is
    // counted either way.
    s.category_ready = [this]() -> std::optional<std::string> {
      ++category_checks;
      return category_refusal;
    };
    return s;
  }

  template <typename T>
  T* child(const char16_t* name) {
    T* found = window.findChild<T*>(QString::fromUtf16(name));
    // EXPECT rather than ASSERT, so child can be used inside expressions; a missing name fails the
    // test and returns null.
    EXPECT_NE(found, nullptr) << QString::fromUtf16(name).toStdString();
    return found;
  }
  QPushButton* button(const char16_t* name) { return child<QPushButton>(name); }
  QTabWidget* tabs() { return child<QTabWidget>(u"选择夹1"); }
  QString label() { return child<QLabel>(u"标签_商品加载进度")->text(); }
  QString queue_box() { return child<QPlainTextEdit>(u"编辑框_采集队列")->toPlainText(); }
  std::string ini(std::string_view key) { return app.settings().read_text(app::kSectionSettings, key); }

  std::vector<std::string> box_texts() {
    std::vector<std::string> texts;
    for (const auto& box : hooks.boxes.asked()) texts.push_back(box.text);
    return texts;
  }
  bool wait_idle() {
    // A run is over when the worker has stopped and the download button is enabled again; the wait
    // lasts up to 60000 ms.
    return process_until([&] { return !window.worker_running() && button(u"按钮_下载图片")->isEnabled(); }, 60000);
  }
  std::string address() { return fakes::taobao_item_address(item); }
  void hold_item_page() {
    fakes::FakeAnswer never;
    // An answer that never comes keeps a run inside a transfer until the run is stopped.
    never.never = true;
    sites.answer(fakes::kTaobaoItemHost, "/item.htm", never);
  }

  test::ScopedUiHooks hooks;
  fakes::FakeSourceSites sites;
  fakes::TaobaoItem item;
  test::TempFolder folder;
  platform::ManualClock clock{platform::from_local({2016, 10, 1, 9, 30, 0})};
  app::Application app;
  items::test::FakeMapper mapper;
  GuiThreadEditor editor;
  int editor_clears = 0;
  int size_notes_clears = 0;
  std::vector<std::string> logged;
  bool publishing_busy = false;
  std::vector<std::size_t> publish_windows;
  // What the category check before a collect or move answers.
  std::optional<std::string> category_refusal;
  int category_checks = 0;
  CollectWindow window;
};

TEST_F(CollectWindowTest, OpensWithItsControlsAndTheSettingsOfAFreshConfigIni) {
  ASSERT_TRUE(sites.ok());
  EXPECT_EQ(window.objectName(), u"窗口_采集商品"_qs);
  EXPECT_EQ(window.windowTitle(), u"采集商品、一键搬家"_qs);
  QStringList tab_texts;
  for (int i = 0; i < tabs()->count(); ++i) tab_texts << tabs()->tabText(i);
  EXPECT_EQ(tab_texts, (QStringList{u"单个商品"_qs, u"多个商品"_qs, u"采集队列"_qs, u"采集设置"_qs}));
  const std::pair<const char16_t*, const char16_t*> captions[] = {
      {u"按钮_一键搬家", u"一键搬家"}, {u"按钮_采集商品", u"一键采集"}, {u"按钮_下载图片", u"下载图片"},
      {u"按钮_清空网址", u"清空网址"}, {u"按钮_显示采集窗口", u"显示"},  {u"按钮_隐藏采集窗口", u"隐藏"},
      {u"按钮7", u"粘贴"},             {u"按钮_导入网址数据", u"导入数据"}, {u"按钮_淘宝", u"登录淘宝"},
      {u"按钮_阿里", u"登录阿里"},     {u"按钮_天猫", u"登录天猫"},       {u"按钮_图片_保存目录", u".."}};
  for (const auto& [name, caption] : captions) {
    QPushButton* b = button(name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QString::fromUtf16(caption));
    EXPECT_TRUE(b->isEnabled()) << QString::fromUtf16(name).toStdString();
  }
  // A fresh window hides the loading panel, and the move timer is not running.
  EXPECT_FALSE(child<QWidget>(u"画板_商品加载")->isVisible());
  EXPECT_FALSE(child<QTimer>(u"时钟_开始一键搬家吗")->isActive());

  // Nothing in the file: every inverted box ticked, splitting off, the defaults in force.
  const std::pair<const char16_t*, bool> ticks[] = {
      {u"选择框_自动读货号", true},       {u"选择框_过滤杂图", true},      {u"选择框_大长图自动分离", false},
      {u"选择框_显示全部属性", true},     {u"选择框_自动生成尺码表", true}, {u"选择框_采集折扣价", true},
      {u"选择框_迷你窗口透明化", true}};
  for (const auto& [name, ticked] : ticks) {
    EXPECT_EQ(child<QCheckBox>(name)->isChecked(), ticked) << QString::fromUtf16(name).toStdString();
  }
  const std::pair<const char16_t*, const char16_t*> numbers[] = {
      {u"编辑框_图片上传间隔", u"1"}, {u"编辑框_过滤杂图_pic宽高", u"250"}, {u"编辑框_大长图高度", u"960"},
      {u"编辑框_默认商品库存", u"200"}, {u"编辑框_主图切掉", u"1"}};
  for (const auto& [name, text] : numbers) {
    EXPECT_EQ(child<QLineEdit>(name)->text(), QString::fromUtf16(text)) << QString::fromUtf16(name).toStdString();
  }
  EXPECT_EQ(to_gbk(child<QLineEdit>(u"编辑框_图片_保存目录")->text()), app.program_folder_gbk() + "/图片下载/");
  // With the transparency box ticked by default, the opacity is 238/255, about 0.93; after one
  // click it is 1.0.
  EXPECT_NEAR(window.windowOpacity(), 238.0 / 255.0, 0.01);
  // Loading writes nothing.
  EXPECT_FALSE(std::filesystem::exists(app.program_folder() / "Config.ini"));
}

TEST_F(CollectWindowTest, EachSettingIsStoredAsItChangesAndShownAsItIsInForce) {
  struct Click {
    const char16_t* box;
    std::string_view key;
    std::string stored;
  };
  const Click clicks[] = {
      {u"选择框_过滤杂图", "guolvzatu", "1"},          {u"选择框_大长图自动分离", "大长图自动分离", "1"},
      {u"选择框_自动读货号", "duhuohao", "1"},         {u"选择框_显示全部属性", "显示全部属性", "1"},
      {u"选择框_自动生成尺码表", "chimabiao", "1"},   {u"选择框_采集折扣价", "caijizhekoujia", "1"},
      {u"选择框_迷你窗口透明化", "minitouming", "1"}};
  // One click stores 1 whichever way the box turned: the picture filter goes off and the long
  // picture split goes on.
  for (const Click& c : clicks) {
    QTest::mouseClick(child<QCheckBox>(c.box), Qt::LeftButton);
    EXPECT_EQ(ini(c.key), c.stored) << readable(std::string(c.key));
  }
  EXPECT_FALSE(window.settings_in_force().small_picture_filter);
  EXPECT_TRUE(window.settings_in_force().long_picture_split);
  EXPECT_NEAR(window.windowOpacity(), 1.0, 0.01);

  // Boxes stored when they lose the focus: the file keeps the text, the box and the
  // settings show the value in force.
  struct Typed {
    const char16_t* box;
    std::string_view key;
    const char* typed;
    const char16_t* shown;
  };
  // 150, 199 and abc are stored as typed but shown as the values in force: 960, 250 and 200. A
  // size of 200 is taken and 199 is not. " 7 " is stored trimmed.
  const Typed typed[] = {
      {u"编辑框_大长图高度", "大长图高度", "150", u"960"},
      {u"编辑框_过滤杂图_pic宽高", "zatusize", "200", u"200"},
      {u"编辑框_过滤杂图_pic宽高", "zatusize", "199", u"250"},
      {u"编辑框_默认商品库存", "morenkucun", "abc", u"200"},
      {u"编辑框_主图切掉", "zhutubianqiediao", " 7 ", u"7"},
  };
  QLineEdit* elsewhere = child<QLineEdit>(u"编辑框_商品网址_单个");
  // Focus events reach the boxes only while the window is active.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const Typed& t : typed) {
    // Only a visible box can take the focus, so the settings tab is brought to the front first.
    tabs()->setCurrentIndex(3);
    QLineEdit* box = child<QLineEdit>(t.box);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::fromUtf8(t.typed));
    // Before the focus leaves, the file does not yet hold the typed text.
    EXPECT_NE(ini(t.key), std::string(t.typed).substr(0, 3)) << "stored before leaving " << t.typed;
    tabs()->setCurrentIndex(0);
    // Moving to tab 0 and focusing the single address box takes the focus away from the box, and
    // that stores it.
    elsewhere->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(ini(t.key), web::text_trim(t.typed)) << t.typed;
    EXPECT_EQ(box->text(), QString::fromUtf16(t.shown)) << t.typed;
  }
  EXPECT_EQ(window.settings_in_force().long_picture_height, 960);
  EXPECT_EQ(window.settings_in_force().default_stock_text, "200");

  // The upload interval is stored at each edit; "0" shows "1" at once, without the
  // loader's own write setting the box off again.
  tabs()->setCurrentIndex(3);
  QLineEdit* interval = child<QLineEdit>(u"编辑框_图片上传间隔");
  interval->setFocus();
  interval->selectAll();
  QTest::keyClicks(interval, u"0"_qs);
  EXPECT_EQ(ini("图片上传间隔"), "0");
  EXPECT_EQ(interval->text(), u"1"_qs);
  // The "1" shown in place of the "0" stays, so typing 5 after it gives 15.
  QTest::keyClicks(interval, u"5"_qs);  // "15"
  EXPECT_EQ(ini("图片上传间隔"), "15");
  EXPECT_EQ(window.settings_in_force().picture_upload_interval, 15);
}

TEST_F(CollectWindowTest, OnlyDownloadModeLeavesOnlyThePictureDownload) {
  // 仅下载图片 set to 1 leaves only the download button enabled; 2 enables move and collect again.
  app.settings().write_text(app::kSectionSettings, "仅下载图片", "1");
  window.collect_settings_load();
  EXPECT_FALSE(button(u"按钮_一键搬家")->isEnabled());
  EXPECT_FALSE(button(u"按钮_采集商品")->isEnabled());
  EXPECT_TRUE(button(u"按钮_下载图片")->isEnabled());
  app.settings().write_text(app::kSectionSettings, "仅下载图片", "2");
  window.collect_settings_load();
  EXPECT_TRUE(button(u"按钮_一键搬家")->isEnabled());
  EXPECT_TRUE(button(u"按钮_采集商品")->isEnabled());
}

TEST_F(CollectWindowTest, PictureFolderChoiceAddsTheSeparatorAndACancelChangesNothing) {
  CollectSettingsPanel* panel = window.settings_panel();
  QLineEdit* box = child<QLineEdit>(u"编辑框_图片_保存目录");
  // The chooser returns the folder without a trailing slash; the window adds one before it shows
  // and stores the folder.
  panel->choose_folder = [] { return u"/data/商品图片"_qs; };
  QTest::mouseClick(button(u"按钮_图片_保存目录"), Qt::LeftButton);
  EXPECT_EQ(box->text(), u"/data/商品图片/"_qs);
  EXPECT_EQ(ini("picfile"), "/data/商品图片/");
  EXPECT_EQ(window.settings_in_force().picture_save_folder, "/data/商品图片/");

  // An empty choice acts as a cancel: the box and the file keep the last folder.
  panel->choose_folder = [] { return QString(); };
  QTest::mouseClick(button(u"按钮_图片_保存目录"), Qt::LeftButton);
  EXPECT_EQ(box->text(), u"/data/商品图片/"_qs);
  EXPECT_EQ(ini("picfile"), "/data/商品图片/");
}

TEST_F(CollectWindowTest, AddressBoxesImportPasteAndClear) {
  QPlainTextEdit* multi = child<QPlainTextEdit>(u"编辑框_商品网址_多个");
  QLineEdit* single = child<QLineEdit>(u"编辑框_商品网址_单个");
  struct Case {
    const char* name;
    std::string file;
    QString box;
    std::size_t boxes;
  };
  // Each file is imported into a box holding "keep". Only the empty file leaves that text and asks
  // one box; a file of blank lines empties the box and asks none.
  const Case cases[] = {
      {"blank lines go, the others are trimmed", "http://a.example/1\r\n\r\n  http://a.example/2  \r\n",
       u"http://a.example/1\nhttp://a.example/2"_qs, 0},
      {"lines ended by a line feed alone", "http://a.example/3\n\nhttp://a.example/4===9.9\n",
       u"http://a.example/3\nhttp://a.example/4===9.9"_qs, 0},
      {"only blank lines empty the box without a word", " \r\n\r\n", QString(), 0},
      {"an empty file is refused", "", u"keep"_qs, 1},
  };
  for (const Case& c : cases) {
    const auto file = folder.path() / "addresses.txt";
    platform::write_file_atomically(file, c.file);
    window.choose_import_file = [file] { return QString::fromStdString(file.string()); };
    multi->setPlainText(u"keep"_qs);
    const std::size_t before = hooks.boxes.count();
    QTest::mouseClick(button(u"按钮_导入网址数据"), Qt::LeftButton);
    EXPECT_EQ(multi->toPlainText(), c.box) << c.name;
    EXPECT_EQ(hooks.boxes.count() - before, c.boxes) << c.name;
  }
  const platform::MessageBoxRequest refused = hooks.boxes.asked().back();
  EXPECT_EQ(refused.text, "导入的商品网址和自定义数据不能为空");
  EXPECT_EQ(refused.title, "提示");
  EXPECT_EQ(refused.style, 48);
  // A cancelled file choice leaves the box as it was.
  window.choose_import_file = [] { return QString(); };
  QTest::mouseClick(button(u"按钮_导入网址数据"), Qt::LeftButton);
  EXPECT_EQ(multi->toPlainText(), u"keep"_qs);

  QGuiApplication::clipboard()->setText(u"http://item.taobao.com/item.htm?id=7"_qs);
  single->setText(u"old"_qs);
  // The paste button replaces the single box's text with the clipboard's text.
  QTest::mouseClick(button(u"按钮7"), Qt::LeftButton);
  EXPECT_EQ(single->text(), u"http://item.taobao.com/item.htm?id=7"_qs);

  // Clearing empties the box of the tab in front, and nothing on the other tabs.
  for (int tab : {2, 3}) {
    tabs()->setCurrentIndex(tab);
    QTest::mouseClick(button(u"按钮_清空网址"), Qt::LeftButton);
  }
  EXPECT_FALSE(single->text().isEmpty());
  EXPECT_FALSE(multi->toPlainText().isEmpty());
  tabs()->setCurrentIndex(1);
  QTest::mouseClick(button(u"按钮_清空网址"), Qt::LeftButton);
  EXPECT_TRUE(multi->toPlainText().isEmpty());
  EXPECT_FALSE(single->text().isEmpty());
  tabs()->setCurrentIndex(0);
  QTest::mouseClick(button(u"按钮_清空网址"), Qt::LeftButton);
  EXPECT_TRUE(single->text().isEmpty());
}

TEST_F(CollectWindowTest, CollectingFromTheSourceSiteFillsTheItemList) {
  ASSERT_TRUE(sites.ok());
  editor.values.编辑框_商品库存 = "";  // the editor's empty texts leave the page's values
  tabs()->setCurrentIndex(1);
  // The middle line is blanks only. The ===66 after the second address becomes that item's price,
  // as the second record shows.
  child<QPlainTextEdit>(u"编辑框_商品网址_多个")->setPlainText(QString::fromStdString(address()) + u"\n   \n"_qs +
                                                               QString::fromStdString(address()) + u"===66"_qs);
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  // All three start buttons are off while the run works.
  for (const char16_t* name : {u"按钮_一键搬家", u"按钮_采集商品", u"按钮_下载图片"}) {
    EXPECT_FALSE(button(name)->isEnabled()) << QString::fromUtf16(name).toStdString();
  }
  ASSERT_TRUE(wait_idle());

  const items::ItemRows rows = app.item_store().items();
  ASSERT_EQ(rows.size(), 2u);
  const auto second = items::ItemRecord::parse(rows[1]);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->item_price, "66");
  EXPECT_TRUE(rows[0].starts_with("0|0|")) << readable(rows[0]);
  // The queue lists the two addresses as entered, each ending in a newline; the blank line is not
  // queued.
  EXPECT_EQ(queue_box(), QString::fromStdString(address() + "\n" + address() + "===66\n"));
  EXPECT_EQ(tabs()->tabText(2), u"采集队列"_qs);
  // The label counts all three lines entered, the blank one included, while the store and the
  // queue hold two items.
  EXPECT_EQ(label(), u"正在采集第3/3个商品，请等待..."_qs);
  EXPECT_FALSE(child<QWidget>(u"画板_商品加载")->isVisible());
  EXPECT_EQ(button(u"按钮_采集商品")->text(), u"一键采集"_qs);
  EXPECT_EQ(size_notes_clears, 1);
  // The move mode is 0 after a collect and 1 after a move.
  EXPECT_EQ(window.move_mode().load(), 0);
  EXPECT_TRUE(hooks.boxes.asked().empty()) << (box_texts().empty() ? std::string() : readable(box_texts()[0]));
  // The worker asked for the editor through the window, which read it on its own thread.
  EXPECT_GT(editor.calls.load(), 0);
  EXPECT_FALSE(editor.off_gui_thread.load());
  // The collected items are in the last data at once, not only at the timer's next tick.
  app.backups().wait_idle();
  // The backups finish their writes first; the last-data file then holds exactly the store's rows.
  const auto bytes = platform::read_file(app.backups().backup_file_path(items::BackupKind::LastData));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(items::backup_import_lines(*bytes).records, rows.to_vector());
}

TEST_F(CollectWindowTest, RunLogNamesEachFailedAddressAndKeepsThemForARetry) {
  ASSERT_TRUE(sites.ok());
  const QString unknown = u"http://www.example.com/item/1===12"_qs;
  tabs()->setCurrentIndex(1);
  child<QPlainTextEdit>(u"编辑框_商品网址_多个")
      ->setPlainText(QString::fromStdString(address()) + u"\n"_qs + unknown + u"\n"_qs);
  QPushButton* retry = button(u"按钮_重试失败");
  // Retry is off until a run has had a failure.
  EXPECT_FALSE(retry->isEnabled());
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(process_until([&] { return retry->isEnabled(); }, 5000));
  auto* log = child<QPlainTextEdit>(u"编辑框_采集日志");
  EXPECT_EQ(log->toPlainText(),
            u"采集失败：http://www.example.com/item/1===12，请填写正确的商品网址\n采集完成：成功1个，失败1个"_qs);
  EXPECT_EQ(app.item_store().items().size(), 1u);

  // One click puts the failed address back in the box and runs it again.
  QTest::mouseClick(retry, Qt::LeftButton);
  // Retry puts only the failed addresses back in the box before it starts the run.
  EXPECT_EQ(child<QPlainTextEdit>(u"编辑框_商品网址_多个")->toPlainText(), unknown + u"\n"_qs);
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(process_until([&] { return log->toPlainText().contains(u"采集完成"_qs); }, 5000));
  // The log holds only the latest run's lines, not the earlier run's as well.
  EXPECT_EQ(log->toPlainText(),
            u"采集失败：http://www.example.com/item/1===12，请填写正确的商品网址\n采集完成：成功0个，失败1个"_qs);
  EXPECT_EQ(queue_box(), unknown + u"\n"_qs);
  EXPECT_EQ(app.item_store().items().size(), 1u);
}

// Switched to pictures only after a failed collect, 重试失败 collects nothing for the list.
TEST_F(CollectWindowTest, RetryStartsNoCollectInThePictureOnlyMode) {
  ASSERT_TRUE(sites.ok());
  child<QLineEdit>(u"编辑框_商品网址_单个")->setText(u"http://www.example.com/item/1===12"_qs);
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  QPushButton* retry = button(u"按钮_重试失败");
  ASSERT_TRUE(process_until([&] { return retry->isEnabled(); }, 5000));
  // Snapshot of the category checks, to show that the retry below never reaches the check.
  const int checks = category_checks;

  app.settings().write_text(app::kSectionSettings, "仅下载图片", "1");
  window.collect_settings_load();
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_FALSE(window.worker_running());
  EXPECT_EQ(category_checks, checks);
  EXPECT_TRUE(app.item_store().items().empty());
}

TEST_F(CollectWindowTest, RunLogGivesTheReasonOfAMissingItemPageThatTheRelayFollowed) {
  ASSERT_TRUE(sites.ok());
  // The maker's service, reached through the fakes' host, relays the page and answers: its
  // requests succeed after the item page's 404.
  fakes::FakeMakerService maker;
  for (const char* script : {"/zqvapp/formhash.php", "/zqvapp/baobei.php"}) {
    sites.route("maker.example", script, [&maker](const fakes::RecordedRequest& request) {
      return maker.handle(request.method, request.path, request.body);
    });
  }
  std::vector<std::string> remote(23, "0");
  remote[0] = "9.4.6";
  // Entries 2 and 3 of the remote configuration give the maker's address and its script folder,
  // which the routes above answer.
  remote[2] = "http://maker.example/";
  remote[3] = "zqvapp/";
  app.version_service().set_remote_config(app::RemoteConfig(remote), 946);
  fakes::FakeAnswer missing = fakes::text_answer("<html>404 Not Found</html>");
  missing.status = 404;
  sites.answer(fakes::kTaobaoItemHost, "/item.htm", missing);
  maker.set_relay_page(address(), "<html>宝贝不存在</html>");

  child<QLineEdit>(u"编辑框_商品网址_单个")->setText(QString::fromStdString(address()));
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  auto* log = child<QPlainTextEdit>(u"编辑框_采集日志");
  ASSERT_TRUE(process_until([&] { return log->toPlainText().contains(u"采集完成"_qs); }, 5000));
  // Even with the relay asked once, the log gives the item page's HTTP status as the reason.
  EXPECT_EQ(log->toPlainText(), from_gbk("采集失败：" + address() + "（HTTP 404）") + u"\n采集完成：成功0个，失败1个"_qs);
  EXPECT_EQ(maker.handshake_count(), 1u);
  EXPECT_EQ(maker.received_payloads().size(), 1u);
}

// A collect or move starts only once the chosen category has loaded; a record without a
// category is never added, even when a run gets under way without one.
TEST_F(CollectWindowTest, CollectAndMoveStartOnlyWithTheCategoryLoaded) {
  ASSERT_TRUE(sites.ok());
  child<QLineEdit>(u"编辑框_商品网址_单个")->setText(QString::fromStdString(address()));
  category_refusal = "未加载到商品分类属性信息";
  for (const char16_t* name : {u"按钮_采集商品", u"按钮_一键搬家"}) {
    QTest::mouseClick(button(name), Qt::LeftButton);
    EXPECT_FALSE(window.worker_running()) << QString::fromUtf16(name).toStdString();
  }
  // Each of the two clicks checks the category once and shows its refusal.
  EXPECT_EQ(category_checks, 2);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"未加载到商品分类属性信息", "未加载到商品分类属性信息"}));
  EXPECT_EQ(hooks.boxes.asked().front().title, "提示");
  EXPECT_TRUE(button(u"按钮_采集商品")->isEnabled());

  // Loaded: the collect goes ahead and its record carries the category.
  category_refusal.reset();
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  ASSERT_EQ(app.item_store().items().size(), 1u);
  const auto record = items::ItemRecord::parse(app.item_store().items()[0]);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->item_category_id, "50003");

  // The category gone while a run works: the item is told of and not added.
  mapper.choices.current_category.clear();
  child<QLineEdit>(u"编辑框_商品网址_单个")->setText(QString::fromStdString(address()));
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(app.item_store().items().size(), 1u);
  // On failure, the label and the number of boxes are printed to show where the run stopped.
  ASSERT_FALSE(logged.empty()) << readable(to_gbk(label())) << " " << box_texts().size();
  EXPECT_TRUE(logged.back().starts_with("未选择商品分类，商品未添加：")) << readable(logged.back());
}

TEST_F(CollectWindowTest, SingleTabWithoutAnAddressAsksForOneOnce) {
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  // With no address in the single box, the run asks for one once and gives the button back.
  EXPECT_EQ(box_texts(), std::vector<std::string>{"请填写商品网址"});
  EXPECT_TRUE(button(u"按钮_采集商品")->isEnabled());
  EXPECT_EQ(button(u"按钮_采集商品")->text(), u"一键采集"_qs);
  EXPECT_EQ(app.item_store().items().size(), 0u);
}

// The run's progress shows in a label under the log: a long status is cut where the window
// ends and never widens it.
TEST_F(CollectWindowTest, ALongProgressLeavesTheWindowsWidth) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const int width = window.width();
  child<QWidget>(u"画板_商品加载")->show();
  // Three hundred digits after an address give a status far wider than the window.
  const QString status = u"正在采集："_qs + QString::fromStdString(address()) + QString(300, u'7');
  child<QLabel>(u"标签_商品加载进度")->setText(status);
  // Pending layout requests are handled first, so the window has had its chance to grow before it
  // is measured.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.width(), width);
  EXPECT_LE(window.minimumSize().width(), width);
  EXPECT_TRUE(label() == status) << "the label keeps the whole text";
}

TEST_F(CollectWindowTest, ClosingDuringADownloadStopsItAndRestoresTheWindow) {
  ASSERT_TRUE(sites.ok());
  hold_item_page();
  tabs()->setCurrentIndex(1);
  child<QPlainTextEdit>(u"编辑框_商品网址_多个")->setPlainText(QString::fromStdString(address() + "\n" + address()));
  QTest::mouseClick(button(u"按钮_下载图片"), Qt::LeftButton);
  // The first item page has been asked for; its answer never comes, so the download stays busy.
  ASSERT_TRUE(sites.http_server().wait_for_requests(1, std::chrono::seconds(30)));
  ASSERT_TRUE(process_until([&] { return button(u"按钮_下载图片")->text() == u"正在下载"_qs; }));
  EXPECT_TRUE(child<QWidget>(u"画板_商品加载")->isVisibleTo(&window));

  // A second start, of any kind, is refused while the download works.
  window.move_start();
  EXPECT_EQ(box_texts(), std::vector<std::string>{std::string(collect::kRefusedWhileCollecting)});
  // A collect start is refused too, but without a box, since the box count is still 1 after the
  // close; the download keeps running.
  window.collect_start();
  EXPECT_TRUE(window.worker_running());

  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.worker_running());
  QApplication::processEvents();
  EXPECT_EQ(button(u"按钮_下载图片")->text(), u"下载图片"_qs);
  EXPECT_EQ(button(u"按钮_采集商品")->text(), u"一键采集"_qs);
  EXPECT_EQ(button(u"按钮_一键搬家")->text(), u"一键搬家"_qs);
  for (const char16_t* name : {u"按钮_一键搬家", u"按钮_采集商品", u"按钮_下载图片"}) {
    EXPECT_TRUE(button(name)->isEnabled()) << QString::fromUtf16(name).toStdString();
  }
  EXPECT_TRUE(label().isEmpty());
  EXPECT_FALSE(child<QWidget>(u"画板_商品加载")->isVisibleTo(&window));
  // The stopped download tells nothing and fetched nothing more.
  EXPECT_EQ(hooks.boxes.count(), 1u);
  // The second address was never fetched.
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost), 1u);

  // Shown again, the window keeps its boxes and runs again.
  window.show();
  EXPECT_FALSE(child<QPlainTextEdit>(u"编辑框_商品网址_多个")->toPlainText().isEmpty());
  // The item page answers again, so the new download can finish.
  fakes::install_taobao(sites, item);
  child<QPlainTextEdit>(u"编辑框_商品网址_多个")->setPlainText(QString::fromStdString(address()));
  QTest::mouseClick(button(u"按钮_下载图片"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(box_texts().back(), "下载完成：成功保存1个商品，失败0个");
  // The queue holds the line of the stopped download and the line of the new one.
  EXPECT_EQ(queue_box(), QString::fromStdString(address() + "\n" + address() + "\n"));
}

TEST_F(CollectWindowTest, MoveHandsItsItemsToPublishingAndIsRefusedWhilePublishingIsBusy) {
  ASSERT_TRUE(sites.ok());
  tabs()->setCurrentIndex(1);
  child<QPlainTextEdit>(u"编辑框_商品网址_多个")->setPlainText(QString::fromStdString(address()));

  // While publishing is busy, a move is refused with a box and no worker starts.
  publishing_busy = true;
  QTest::mouseClick(button(u"按钮_一键搬家"), Qt::LeftButton);
  EXPECT_EQ(box_texts(), std::vector<std::string>{std::string(collect::kMoveRefusedWhilePublishing)});
  EXPECT_FALSE(window.worker_running());
  publishing_busy = false;

  editor.values.编辑框_商品标题 = "编辑器标题";
  QTest::mouseClick(button(u"按钮_一键搬家"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(tabs()->tabText(2), u"搬家队列"_qs);
  // The tab reads 搬家队列 and the mode is 1 for a move. The editor is cleared once before the item is
  // queued.
  EXPECT_EQ(window.move_mode().load(), 1);
  EXPECT_EQ(editor_clears, 1);
  ASSERT_EQ(app.item_store().count(items::StoreList::MoveQueue), 1u);
  // The editor was cleared before the line, so the page's title stands.
  EXPECT_EQ(app.item_store().move_queue()[0].find("编辑器标题"), std::string::npos);

  QTimer* timer = child<QTimer>(u"时钟_开始一键搬家吗");
  // The timer checks each 1000 ms whether to hand over; it opens one publishing window for the one
  // queued item and then stops.
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  ASSERT_TRUE(process_until([&] { return !publish_windows.empty(); }, 5000));
  EXPECT_EQ(publish_windows, std::vector<std::size_t>{1});
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(window.move_hand_over().move_queue_count(), 1u);
}

TEST_F(CollectWindowTest, UnifiedInfoKeepsTheEditorAndSaysWhatItIsFor) {
  QTest::mouseClick(child<QCheckBox>(u"选择框_统一信息"), Qt::LeftButton);
  // Ticking the box shows its note once, with style 0.
  ASSERT_EQ(hooks.boxes.count(), 1u);
  const platform::MessageBoxRequest note = hooks.boxes.asked()[0];
  EXPECT_EQ(note.text, collect::kUnifiedInfoNote);
  EXPECT_EQ(note.title, "提示");
  EXPECT_EQ(note.style, 0);
  QTest::mouseClick(child<QCheckBox>(u"选择框_统一信息"), Qt::LeftButton);  // unticking says nothing
  EXPECT_EQ(hooks.boxes.count(), 1u);
  // Ticked again, so the move below keeps the editor: no clear, and the editor's title goes into
  // the queued line.
  QTest::mouseClick(child<QCheckBox>(u"选择框_统一信息"), Qt::LeftButton);

  tabs()->setCurrentIndex(1);
  child<QPlainTextEdit>(u"编辑框_商品网址_多个")->setPlainText(QString::fromStdString(address()));
  editor.values.编辑框_商品标题 = "编辑器标题";
  QTest::mouseClick(button(u"按钮_一键搬家"), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(editor_clears, 0);
  ASSERT_EQ(app.item_store().count(items::StoreList::MoveQueue), 1u);
  EXPECT_NE(app.item_store().move_queue()[0].find("编辑器标题"), std::string::npos);
}

TEST_F(CollectWindowTest, AStoppedMoveLeavesNoTimerTickingAndOpensNoPublishing) {
  ASSERT_TRUE(sites.ok());
  hold_item_page();
  child<QLineEdit>(u"编辑框_商品网址_单个")->setText(QString::fromStdString(address()));
  QTest::mouseClick(button(u"按钮_一键搬家"), Qt::LeftButton);
  ASSERT_TRUE(sites.http_server().wait_for_requests(1, std::chrono::seconds(30)));
  // The timer is running while the held run waits on its page.
  ASSERT_TRUE(process_until([&] { return child<QTimer>(u"时钟_开始一键搬家吗")->isActive(); }));
  window.close();
  EXPECT_FALSE(window.worker_running());
  EXPECT_FALSE(child<QTimer>(u"时钟_开始一键搬家吗")->isActive());
  // 50 ms later the timer is still off, and no publishing window opened.
  QTest::qWait(50);
  EXPECT_FALSE(child<QTimer>(u"时钟_开始一键搬家吗")->isActive());
  EXPECT_TRUE(publish_windows.empty());
  EXPECT_EQ(app.item_store().count(items::StoreList::MoveQueue), 0u);
}

TEST_F(CollectWindowTest, ALoginWallOpensTheLoginWindowAndTheRunWaitsForIt) {
  ASSERT_TRUE(sites.ok());
  sites.answer(fakes::kTaobaoItemHost, "/item.htm", fakes::text_answer(fakes::taobao_login_wall_page()));
  std::vector<int> opened;
  // The stub records the site and returns a plain dialog named like the login window, so
  // login_window can find and close it.
  window.make_source_login = [&](int site, QWidget* parent) {
    opened.push_back(site);
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(u"窗口_货源登录"_qs);
    return dialog;
  };
  const auto login_window = [&]() -> QDialog* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == u"窗口_货源登录"_qs && w->isVisible()) return static_cast<QDialog*>(w);
    }
    return nullptr;
  };

  // The seller closes the login window; the run goes on and ends.
  child<QLineEdit>(u"编辑框_商品网址_单个")->setText(QString::fromStdString(address()));
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(process_until([&] { return login_window() != nullptr; }));
  EXPECT_TRUE(window.worker_running());
  EXPECT_EQ(opened, std::vector<int>{0});
  // Accepting the dialog lets the run go on; the login wall gives it no item to add.
  login_window()->accept();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(app.item_store().items().size(), 0u);

  // Closing the collection window while the login window is open stops the run at once.
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(process_until([&] { return login_window() != nullptr; }));
  // Closing with the login window still open stops the worker at once; the dialog left behind is
  // then closed.
  window.close();
  EXPECT_FALSE(window.worker_running());
  if (QDialog* left = login_window()) left->accept();

  // The three login buttons open the window for their sites, modally.
  window.show();
  opened.clear();
  for (const char16_t* name : {u"按钮_淘宝", u"按钮_阿里", u"按钮_天猫"}) {
    // Each button opens its dialog modally, so mouseClick returns only once the dialog is closed;
    // this zero-delay timer runs inside that modal loop and accepts it.
    QTimer::singleShot(0, [&] {
      if (QDialog* dialog = login_window()) dialog->accept();
    });
    QTest::mouseClick(button(name), Qt::LeftButton);
  }
  // The buttons open sites 0, 1 and 2 in the order clicked.
  EXPECT_EQ(opened, (std::vector<int>{0, 1, 2}));
}


TEST_F(CollectWindowTest, ClosingWhileTheRunWaitsForAMessageBoxOnTheGuiThread) {
  // As on the desktop, the worker's message box is shown by the GUI thread while the
  // worker waits for the answer.
  std::atomic<bool> asking{false};
  std::vector<std::string> shown;
  platform::ui_hooks().set_message_box([&](const platform::MessageBoxRequest& request) {
    // A box asked on the GUI thread is answered 1 at once. A box asked by the worker flags asking
    // and blocks until the GUI thread has run the queued call.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) return 1;
    asking = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { shown.push_back(request.text); }, Qt::BlockingQueuedConnection);
    return 1;
  });
  tabs()->setCurrentIndex(1);
  // The test thread spins without handling events, so the worker's box waits until close() lets
  // the events flow.
  child<QPlainTextEdit>(u"编辑框_商品网址_多个")->setPlainText(u"   \nhttp://a.example/1\nhttp://a.example/2"_qs);
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  while (!asking.load()) QThread::msleep(1);
  // The box has been asked for but not yet shown: closing keeps events flowing, so the
  // box is answered and the run stops before the next line.
  window.close();
  EXPECT_FALSE(window.worker_running());
  EXPECT_EQ(shown.size(), 1u);
  // The run stopped before the second address: the queue holds only the first.
  EXPECT_EQ(queue_box(), u"http://a.example/1\n"_qs);
}

TEST_F(CollectWindowTest, TheProgramsEndWaitsForARunButNotForOneHeldBelowIt) {
  ASSERT_TRUE(sites.ok());
  // A run in a transfer that never answers stops at once.
  hold_item_page();
  child<QLineEdit>(u"编辑框_商品网址_单个")->setText(QString::fromStdString(address()));
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  ASSERT_TRUE(sites.http_server().wait_for_requests(1, std::chrono::seconds(30)));
  // A run held only by a transfer stops within the wait, so the call returns true.
  EXPECT_TRUE(window.stop_worker_before_exit(std::chrono::seconds(30)));
  EXPECT_FALSE(window.worker_running());
  QApplication::processEvents();

  // A run waiting for a box that the caller's own frame holds open is left to the end of
  // the process.
  std::promise<void> box_closed;
  std::shared_future<void> closed = box_closed.get_future().share();
  std::atomic<bool> asking{false};
  // This hook holds any box until box_closed is set, whichever thread asks for it.
  platform::ui_hooks().set_message_box([&](const platform::MessageBoxRequest&) {
    asking = true;
    closed.wait();
    return 1;
  });
  // With the address cleared, the next run asks for one, and the hook holds that box.
  child<QLineEdit>(u"编辑框_商品网址_单个")->clear();
  ASSERT_TRUE(process_until([&] { return button(u"按钮_采集商品")->isEnabled(); }));
  QTest::mouseClick(button(u"按钮_采集商品"), Qt::LeftButton);
  while (!asking.load()) QThread::msleep(1);
  // A 50 ms wait cannot stop a run blocked in the box, so the call returns false and the worker
  // keeps running.
  EXPECT_FALSE(window.stop_worker_before_exit(std::chrono::milliseconds(50)));
  EXPECT_TRUE(window.worker_running());
  // Releasing the box lets stop_worker end the run.
  box_closed.set_value();
  window.stop_worker();
  EXPECT_FALSE(window.worker_running());
}

TEST(CollectWindowMainWindow, ShowAndHideButtonsActOnTheMainWindow) {
  test::ScopedUiHooks hooks;
  test::TempFolder folder;
  // This application gets no clock, which the show and hide buttons do not need.
  app::Application app{folder.path(), nullptr, &seller_port()};
  QWidget main;
  main.show();
  CollectWindowServices services(app);
  services.main_window = [&main]() -> QWidget* { return &main; };
  CollectWindow window(std::move(services));
  window.show();
  QTest::mouseClick(window.findChild<QPushButton*>(u"按钮_隐藏采集窗口"_qs), Qt::LeftButton);
  // Hide minimises the main window and leaves the collection window open.
  EXPECT_TRUE(main.windowState().testFlag(Qt::WindowMinimized));
  EXPECT_TRUE(window.isVisible());
  QTest::mouseClick(window.findChild<QPushButton*>(u"按钮_显示采集窗口"_qs), Qt::LeftButton);
  EXPECT_FALSE(main.windowState().testFlag(Qt::WindowMinimized));
  EXPECT_TRUE(main.isVisible());
  // Show restores the main window and keeps both windows on top.
  EXPECT_TRUE(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tavrilo::gui
