// The whole program against an in-process sandbox, driven through its windows on the
// offscreen platform the way a seller does on the first day: every state is set by typing
// into boxes, choosing in combo boxes, pressing buttons and menu entries; the program's
// objects are only read to check what happened. Runs: two Taobao items collected right
// after start-up (before any category was touched), one edited in the item editor, both
// published; a batch edit of the row the editor shows, then 保存; a save the marketplace
// answers only after the time-out, with re-publishing on; the same addresses as a one-key
// move after choosing the category in 组合框_商品分类; and SIGTERM right after a collect,
// then a restart and an import of the backup. The fake marketplace is asked afterwards what
// it received. Pictures of the windows mid-run are left in the build folder's screenshots
// folder.

#include "sandbox/sandbox.h"
#include "sandbox/x11_desktop.h"

#include "app/application.h"
#include "app/settings.h"
#include "collect/site_parser.h"
#include "fakes/fake_market_publish.h"
#include "gui/app/startup.h"
#include "gui/app/tray_icon.h"
#include "gui/collect/collect_window.h"
#include "gui/gui_fixture.h"
#include "gui/items/batch_edit_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/market/publish_window.h"
#include "gui/market/shop_items_window.h"
#include "gui/picture/thumbnail_grid.h"
#include "gui/qt_text.h"
#include "items/item_record.h"
#include "market/market_client.h"
#include "market/publish_loop.h"
#include "market/publish_options.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include "items/backup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrilo::sandbox {
namespace {

using test::process_until;
using test::readable;

// Each wait of the run is bounded, so a fault fails the test instead of hanging CI.
constexpr int kWaitMs = 60000;
// A wait on what the window manager shows: it has framed and moved the windows well
// within this.
constexpr int kManagerWaitMs = 20000;
// A save the fake answers later than this counts as unanswered.
constexpr std::chrono::milliseconds kSaveTimeout{4000};

std::string u8(std::string_view gbk) { return platform::gbk_to_utf8(gbk); }

// The window manager's view of a window: where the X server has the window's client area
// (xwininfo), the frame the manager drew around it (_NET_FRAME_EXTENTS, xprop), and
// whether it is on the screen at all (a minimised window is not viewable).
struct ManagerView {
  QRect frame;
  bool viewable = false;
};

std::optional<ManagerView> manager_view(const QWidget& window) {
  // The native window as the X server has it now (Qt may have made it anew since winId()).
  const QString id = QString::number(window.windowHandle() ? window.windowHandle()->winId() : window.winId());
  const auto run = [](const QString& program, const QStringList& arguments) -> std::optional<QString> {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
      return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
  };
  const std::optional<QString> info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
  const std::optional<QString> extents =
      run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
  if (!info || !extents) return std::nullopt;
  const auto number = [&](const char* label) -> std::optional<int> {
    const QRegularExpression pattern(QRegularExpression::escape(QString::fromLatin1(label)) + QStringLiteral(":\\s*(-?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(*info);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
  };
  const auto x = number("Absolute upper-left X");
  const auto y = number("Absolute upper-left Y");
  const auto width = number("Width");
  const auto height = number("Height");
  if (!x || !y || !width || !height) return std::nullopt;
  // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 4": left, right, top, bottom; none without a frame.
  int left = 0, right = 0, top = 0, bottom = 0;
  const QRegularExpressionMatch sides =
      QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(*extents);
  if (sides.hasMatch()) {
    left = sides.captured(1).toInt();
    right = sides.captured(2).toInt();
    top = sides.captured(3).toInt();
    bottom = sides.captured(4).toInt();
  }
  return ManagerView{QRect(*x - left, *y - top, *width + left + right, *height + top + bottom),
                     info->contains(QStringLiteral("IsViewable"))};
}

std::string text_of(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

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
    if (manual_clock) o.clock = &clock;
    o.desktop_folder = folder.path() / "desktop";
    o.executable = "/opt/tavrilo/tavrilo";
    o.instance_folder = QString::fromStdString((folder.path() / "run").string());
    o.instance_name = QStringLiteral("tavrilo-e2e-test");
    o.publish_wait = [this](std::chrono::milliseconds duration, std::stop_token stop) {
      if (publish_wait_hook) return publish_wait_hook(duration, stop);
      return !stop.stop_requested();
    };
    o.publish_save_timeout = kSaveTimeout;
    return o;
  }

  // The seller closes the program (its process would end here).
  void close_program() {
    main().end_process = [](int) {};
    main().close();
    startup.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Starts the program and waits until its load step has run and the category combo box
  // holds the category list, as the seller sees it before touching anything.
  void start_program() {
    startup = std::make_unique<gui::Startup>(options());
    ASSERT_TRUE(startup->startup_run()) << (box_texts().empty() ? "" : box_texts()[0]);
    ASSERT_NE(startup->collect_window(), nullptr);
    ASSERT_NE(startup->publish_windows(), nullptr);
    QWidget* loading = main().findChild<QWidget*>(QStringLiteral("画板_加载数据"));
    ASSERT_NE(loading, nullptr);
    ASSERT_TRUE(process_until([&] { return !loading->isVisible(); }, kWaitMs));
    QComboBox* combo = child<QComboBox>(&main(), u"组合框_商品分类");
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(process_until([&] { return combo->count() > 0; }, kWaitMs));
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
  // The seller opens the 多个商品 tab and types the two addresses, one a line.
  void put_addresses() {
    QTabWidget* tabs = child<QTabWidget>(&collect(), u"选择夹1");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    QPlainTextEdit* box = child<QPlainTextEdit>(&collect(), u"编辑框_商品网址_多个");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, QString::fromStdString(addresses[0]));
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, QString::fromStdString(addresses[1]));
  }
  void click(QWidget* parent, const char16_t* name) {
    QPushButton* button = child<QPushButton>(parent, name);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // A button of 工具条_顶部.
  void toolbar_click(const char16_t* caption) {
    QAction* action = main().toolbar()->findChild<QAction*>(QString::fromUtf16(caption));
    ASSERT_NE(action, nullptr);
    auto* button = qobject_cast<QToolButton*>(main().toolbar()->widgetForAction(action));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // An entry of the item list's pop-up menu (商品列表, or its 批量编辑 submenu).
  void list_menu(const char16_t* entry) {
    QMenu* menu = main().menu(QStringLiteral("商品列表"));
    ASSERT_NE(menu, nullptr);
    QAction* action = menu->findChild<QAction*>(QString::fromUtf16(entry));
    ASSERT_NE(action, nullptr);
    action->trigger();
  }
  // A click on a row of 超级列表框_商品列表: it becomes the only selected row and the
  // editor shows it.
  void click_row(int row) {
    gui::ItemListView& view = editor().list_view();
    const QModelIndex cell = view.model()->index(row, 2);
    view.scrollTo(cell);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(cell).center());
    QCoreApplication::processEvents();  // the editor takes the row up
  }
  void select_all_rows() {
    gui::ItemListView& view = editor().list_view();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  }
  // A batch edit of every row's price by a formula of 组合框_加减 (0 加, 1 减, 2 乘, 3 除)
  // through 窗口_批量编辑商品; its backups are waited for.
  void batch_edit_prices(int operation, const QString& operand) {
    select_all_rows();
    list_menu(u"价格");
    QWidget* batch = startup->batch_edit_windows()->window();
    ASSERT_NE(batch, nullptr);
    QTest::mouseClick(child<QRadioButton>(batch, u"单选框_新的公式"), Qt::LeftButton);
    QComboBox* op = child<QComboBox>(batch, u"组合框_加减");
    op->setFocus();
    while (op->currentIndex() < operation) QTest::keyClick(op, Qt::Key_Down);
    while (op->currentIndex() > operation) QTest::keyClick(op, Qt::Key_Up);
    QLineEdit* box = child<QLineEdit>(batch, u"编辑框_加价值");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, operand);
    click(batch, u"按钮_批量编辑");
    startup->application().backups().wait_idle();
  }
  // Chinese text arrives as a seller's input method delivers it: one committed string.
  static void type_chinese(QWidget* box, const QString& text) {
    box->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
  }
  QString editor_title() { return child<QLineEdit>(&main(), u"编辑框_商品标题")->text(); }
  void type_title(const std::string& gbk) {
    QLineEdit* title = child<QLineEdit>(&main(), u"编辑框_商品标题");
    title->setFocus();
    QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
    type_chinese(title, gui::from_gbk(gbk));
  }
  // The seller chooses the entry `wanted` in 组合框_商品分类 with the arrow keys; each step
  // is a choice of its own, as it is for the seller.
  void choose_category(const std::string& wanted) {
    QComboBox* combo = child<QComboBox>(&main(), u"组合框_商品分类");
    ASSERT_NE(combo, nullptr);
    const int target = combo->findText(gui::from_gbk(wanted));
    ASSERT_GE(target, 0) << readable(wanted);
    combo->setFocus();
    if (combo->currentIndex() == target) {
      QTest::keyClick(combo, target + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
    }
    while (combo->currentIndex() < target) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > target) QTest::keyClick(combo, Qt::Key_Up);
    ASSERT_EQ(combo->currentIndex(), target);
  }
  // The seller collects both addresses through 多个商品; both rows are shown.
  void collect_both() {
    put_addresses();
    click(&collect(), u"按钮_采集商品");
    ASSERT_TRUE(process_until(
        [&] { return !collect().worker_running() && editor().list_model().rowCount() == 2; }, kWaitMs))
        << store().count(items::StoreList::Items) << " items";
  }
  // Open publishing for the selected rows from the toolbar and press 按钮_开始发布.
  void publish_selected(std::size_t rows, const std::vector<const char16_t*>& tick = {}) {
    toolbar_click(u"发布商品");
    ASSERT_NE(publish(), nullptr) << (box_texts().empty() ? "" : box_texts().back());
    QPushButton* start = child<QPushButton>(publish(), u"按钮_开始发布");
    ASSERT_TRUE(process_until([&] { return start->isEnabled() && publish_statuses().size() == rows; }, kWaitMs));
    for (const char16_t* box : tick) {
      QCheckBox* check = child<QCheckBox>(publish(), box);
      if (!check->isChecked()) QTest::mouseClick(check, Qt::LeftButton);
    }
    QTest::mouseClick(start, Qt::LeftButton);
  }
  void close_publishing() {
    publish()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(process_until([&] { return !startup->publish_windows()->window_open(); }, kWaitMs));
  }
  // The selected rows' publishing window, with the anti-merge box as `anti_merge` says,
  // run to its end (or until `stop_when` holds, if given).
  void publish_rows(std::size_t rows, bool anti_merge, const std::function<bool()>& stop_when = {}) {
    toolbar_click(u"发布商品");
    ASSERT_NE(publish(), nullptr) << (box_texts().empty() ? "" : box_texts().back());
    QPushButton* start = child<QPushButton>(publish(), u"按钮_开始发布");
    ASSERT_TRUE(process_until([&] { return start->isEnabled() && publish_statuses().size() == rows; }, kWaitMs));
    QCheckBox* box = child<QCheckBox>(publish(), u"选择框_防止合并同款");
    if (box->isChecked() != anti_merge) QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(start, Qt::LeftButton);
    if (stop_when) {
      ASSERT_TRUE(process_until(stop_when, kWaitMs)) << publish_report();
      return;
    }
    auto* log = child<QPlainTextEdit>(publish(), u"编辑框_发布日志");
    ASSERT_TRUE(process_until(
        [&] { return !publish()->publishing() && log->toPlainText().contains(QStringLiteral("已完成！")); }, kWaitMs))
        << publish_report();
  }
  std::string main_status(int row) { return gui::to_gbk(editor().list_model().row_status(row)); }
  // The seller closes the program, starts it again and imports the last backup.
  void restart_and_import(int rows) {
    const std::filesystem::path last_data = backup_file(items::BackupKind::LastData);
    main().end_process = [](int) {};
    main().close();
    startup.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    start_program();
    answer_import_dialog(last_data.filename());
    list_menu(u"导入数据");
    ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == rows; }, kWaitMs))
        << (box_texts().empty() ? "" : box_texts().back());
  }
  // In 管理商品 (窗口_店铺商品) the seller loads the warehouse, ticks the item of this title
  // and deletes it.
  void delete_in_shop(const std::string& gbk_title) {
    bool deleted = false;
    auto* timer = new QTimer(&main());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, gbk_title, &deleted] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      timer->stop();
      timer->deleteLater();
      auto* window = qobject_cast<gui::ShopItemsWindow*>(modal);
      if (window == nullptr) {
        ADD_FAILURE() << "管理商品 opened " << modal->metaObject()->className();
        modal->close();
        return;
      }
      QTest::mouseClick(child<QRadioButton>(window, u"单选框_仓库中的"), Qt::LeftButton);
      child<QLineEdit>(window, u"编辑框_末尾页_管理商品")->setText(QStringLiteral("20"));
      click(window, u"按钮_管理商品_加载商品");
      process_until([&] { return !window->busy(); }, kWaitMs);
      int cell = 0;
      for (std::size_t k = 0; k < window->items().titles.size(); ++k) {
        if (window->items().titles[k] == gbk_title) cell = static_cast<int>(k) + 1;
      }
      if (cell == 0) {
        ADD_FAILURE() << "not in the warehouse: " << readable(gbk_title);
        modal->close();
        return;
      }
      gui::ThumbnailGrid* grid = window->grid();
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->check_box_rect_in_view(cell).center());
      QTest::mouseClick(child<QRadioButton>(window, u"单选框_批量删除"), Qt::LeftButton);
      click(window, u"按钮_下载选中图片");
      process_until([&] { return !window->busy(); }, kWaitMs);
      screenshot(window, QStringLiteral("shop_items_deleted_edited_item.png"));
      deleted = true;
      window->grid()->thumbnail_grid_stop();
      window->grid()->wait_for_loader(kWaitMs);
      modal->close();
    });
    timer->start();
    toolbar_click(u"管理商品");
    EXPECT_TRUE(deleted);
  }
  std::size_t saved_with_title(const fakes::FakePublishState& state, const std::string& gbk_title) {
    std::size_t n = 0;
    for (const auto& [id, item] : state.items) n += item.json.string_at("title") == u8(gbk_title) ? 1 : 0;
    return n;
  }
  // One row of the import dialog as the seller reads it.
  struct ListedBackup {
    std::string name;
    std::string time;
    std::string count;
  };
  // Answers the next import dialog (通用对话框1 of 导入数据) once it shows every backup's
  // record count: notes what it lists into `listed`, clicks the row named `file_name` and
  // presses 按钮_导入. Any other modal window is closed, so that a fault cannot hang the run.
  void answer_import_dialog(const std::filesystem::path& file_name, std::vector<ListedBackup>* listed = nullptr) {
    auto* timer = new QTimer(&main());
    timer->setInterval(20);
    const QString wanted = QString::fromStdString(file_name.string());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, wanted, listed] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      auto* list = modal->findChild<QTreeWidget*>(QStringLiteral("列表框_备份文件"));
      if (modal->objectName() != QStringLiteral("通用对话框1") || !list) {
        timer->stop();
        timer->deleteLater();
        ADD_FAILURE() << "the import opened " << modal->metaObject()->className();
        modal->close();
        return;
      }
      QTreeWidgetItem* pick = nullptr;
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(2).isEmpty()) return;  // still counting
        if (list->topLevelItem(row)->text(0) == wanted) pick = list->topLevelItem(row);
      }
      timer->stop();
      timer->deleteLater();
      for (int row = 0; listed && row < list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list->topLevelItem(row);
        listed->push_back({gui::to_gbk(item->text(0)), gui::to_gbk(item->text(1)), gui::to_gbk(item->text(2))});
      }
      if (!pick) {
        ADD_FAILURE() << "not listed: " << wanted.toStdString();
        modal->close();
        return;
      }
      list->scrollToItem(pick);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(pick).center());
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("按钮_导入")), Qt::LeftButton);
    });
    timer->start();
  }
  // Backup files an earlier run of the program left, written as its backups write them.
  void write_earlier_backup(items::BackupKind kind, const std::vector<std::string>& records) {
    items::ItemStore earlier;
    for (const std::string& record : records) earlier.append(items::StoreList::Items, record);
    items::BackupServiceOptions backup_options;
    backup_options.program_folder = home;
    backup_options.clock = &clock;
    items::BackupService service(earlier, std::move(backup_options));
    ASSERT_EQ(service.backup_write(kind), items::BackupOutcome::Written);
  }
  std::filesystem::path backup_file(items::BackupKind kind) {
    return startup->application().backups().backup_file_path(kind);
  }
  std::vector<std::string> file_records(const std::filesystem::path& path) {
    const auto bytes = platform::read_file(path);
    return bytes ? items::backup_import_lines(*bytes).records : std::vector<std::string>{};
  }
  // One period of 时钟_自动备份数据 passes: the program's clock moves on and the timer fires.
  void wait_backup_period() {
    clock.advance(items::kAutoBackupPeriod);
    auto* timer = main().findChild<QTimer*>(QStringLiteral("时钟_自动备份数据"));
    ASSERT_NE(timer, nullptr);
    timer->start(0);
    ASSERT_TRUE(process_until([&] { return timer->interval() > 0; }, kWaitMs));
    startup->application().backups().wait_idle();
    // The caption of 标签_备份时间 comes posted from the backup's worker.
    QCoreApplication::processEvents();
  }
  std::string backup_caption() { return child<QLabel>(&main(), u"标签_备份时间")->text().toStdString(); }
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

  // The publishing worker's waits, when a run needs to hold one (on the worker's thread).
  std::function<bool(std::chrono::milliseconds, std::stop_token)> publish_wait_hook;
  test::ScopedUiHooks hooks;
  // The program's clock in the runs that wait out backup periods: they move it on, by
  // some twenty minutes in all. Backup names carry the date, and the runs expect one day
  // throughout, so late in the evening the clock starts two hours back: still today,
  // and never ahead of the times the files are written at.
  static std::chrono::system_clock::time_point clock_start() {
    const auto now = std::chrono::system_clock::now();
    return platform::to_local(now).hour >= 23 ? now - std::chrono::hours(2) : now;
  }
  bool manual_clock = false;
  platform::ManualClock clock{clock_start()};
  Sandbox sandbox;
  tavrilo::test::TempFolder folder;
  std::filesystem::path home = folder.path() / "home";
  bool written = false;
  std::vector<std::string> addresses;
  std::unique_ptr<gui::Startup> startup;
};

TEST_F(EndToEnd, CollectRightAfterStartUpEditBatchEditAndPublishThenAOneKeyMove) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  ASSERT_EQ(addresses.size(), 2u);
  manual_clock = true;
  start_program();

  // ---- Run 1: right after start-up, before any category was touched, collect two items ----
  put_addresses();
  click(&collect(), u"按钮_采集商品");
  screenshot(&collect(), QStringLiteral("collect_window_mid_run.png"));
  ASSERT_TRUE(process_until(
      [&] { return !collect().worker_running() && store().count(items::StoreList::Items) == 2; }, kWaitMs))
      << store().count(items::StoreList::Items) << " items; boxes: "
      << (box_texts().empty() ? "" : box_texts()[0]);
  // Every record carries the category chosen in the main window.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(items::item_record_split(*store().record(items::StoreList::Items, i))[19], std::string(kSampleCategoryId));
  }
  const std::vector<std::string> collected = titles(items::StoreList::Items);
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 2; }, kWaitMs));

  // Edit the first row's title in the editor and save it.
  click_row(0);
  ASSERT_TRUE(process_until([&] { return gui::to_gbk(editor_title()) == collected[0]; }, kWaitMs))
      << readable(gui::to_gbk(editor_title()));
  const std::string edited = "改过标题的连衣裙";
  type_title(edited);
  click(&main(), u"按钮_保存商品");
  ASSERT_EQ(titles(items::StoreList::Items), (std::vector<std::string>{edited, collected[1]}))
      << (box_texts().empty() ? "" : box_texts()[0]);

  // Publish both rows from 窗口_发布商品, opened by the toolbar.
  select_all_rows();
  publish_selected(2);
  screenshot(publish(), QStringLiteral("publish_window_mid_run.png"));
  ASSERT_TRUE(process_until([&] { return all_published(2); }, kWaitMs)) << publish_report();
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
  close_publishing();
  main().showNormal();

  // ---- Run 2: a batch edit of the row the editor shows, then 保存 ----
  click_row(1);
  ASSERT_TRUE(process_until([&] { return gui::to_gbk(editor_title()) == collected[1]; }, kWaitMs));
  list_menu(u"标题");
  QWidget* batch = startup->batch_edit_windows()->window();
  ASSERT_NE(batch, nullptr);
  QTest::mouseClick(child<QCheckBox>(batch, u"选择框_前缀"), Qt::LeftButton);
  type_chinese(child<QLineEdit>(batch, u"编辑框_前缀"), gui::from_gbk("新款"));
  click(batch, u"按钮_批量编辑");
  const std::string batch_title = titles(items::StoreList::Items)[1];
  ASSERT_TRUE(batch_title.starts_with("新款")) << readable(batch_title);
  // The editor shows the batch's title, and 保存 keeps it.
  ASSERT_TRUE(process_until([&] { return gui::to_gbk(editor_title()) == batch_title; }, kWaitMs))
      << readable(gui::to_gbk(editor_title()));
  click(&main(), u"按钮_保存商品");
  EXPECT_EQ(titles(items::StoreList::Items), (std::vector<std::string>{edited, batch_title}))
      << (box_texts().empty() ? "" : box_texts().back());

  // ---- Run 3: the edited item, its old listing deleted in 管理商品 a while after its save
  // (a goods list may not show a listing saved a moment ago: such a one missing holds the
  // item until then), is published anew; the save is answered only after the time-out,
  // re-publishing on ----
  main().showNormal();
  delete_in_shop(collected[1]);
  clock.advance(kSaveTimeout + market::kListingLagDefault);
  sandbox.market().with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
    s.late_saves = 1;
    // A second past the time-out: the program has given the save up before its answer.
    s.late_delay = kSaveTimeout + std::chrono::seconds(1);
  });
  click_row(1);
  publish_selected(1, {u"选择框_发布失败后自动重发"});
  auto* log = child<QPlainTextEdit>(publish(), u"编辑框_发布日志");
  ASSERT_TRUE(process_until([&] { return !publish()->publishing() && log->toPlainText().contains(QStringLiteral("已完成！")); },
                            kWaitMs))
      << publish_report();
  // The first pass said so, with the transport's reason; the second found a listing of the
  // title, which the back-end had made before its answer came, named it as possibly the
  // item itself and did not send the item again.
  EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("保存无应答，请到店铺确认是否已发布（请求超时）")))
      << publish_report();
  EXPECT_TRUE(publish_statuses()[0].starts_with("店铺中的商品（ID：")) << publish_report();
  EXPECT_TRUE(publish_statuses()[0].ends_with("可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品"))
      << publish_report();
  EXPECT_EQ(saved_with_title(market_state(), batch_title), 1u);
  // The main list's status column shows the whole status as its tip.
  EXPECT_EQ(gui::to_gbk(editor().list_model().data(editor().list_model().index(1, 1), Qt::ToolTipRole).toString()),
            publish_statuses()[0]);
  QTest::mouseClick(child<QCheckBox>(publish(), u"选择框_发布失败后自动重发"), Qt::LeftButton);
  close_publishing();

  // ---- Run 4: the same two addresses as a one-key move, the category chosen anew ----
  main().showNormal();
  choose_category(gui::to_gbk(child<QComboBox>(&main(), u"组合框_商品分类")->currentText()));
  toolbar_click(u"一键搬家");
  ASSERT_TRUE(collect().isVisible()) << (box_texts().empty() ? "" : box_texts().back());
  put_addresses();
  click(&collect(), u"按钮_一键搬家");
  screenshot(&collect(), QStringLiteral("collect_window_move_mid_run.png"));
  // The move collects into its queue, then hands it over to 窗口_发布商品, which publishes
  // without a click.
  ASSERT_TRUE(process_until([&] { return publish() != nullptr; }, kWaitMs))
      << store().count(items::StoreList::MoveQueue) << " queued; boxes: "
      << (box_texts().empty() ? "" : box_texts()[0]);
  screenshot(publish(), QStringLiteral("publish_window_move.png"));
  ASSERT_TRUE(process_until([&] { return all_published(2); }, kWaitMs)) << publish_report();
  EXPECT_EQ(store().count(items::StoreList::MoveQueue), 0u);
  // The item list of the runs before is untouched.
  EXPECT_EQ(titles(items::StoreList::Items), (std::vector<std::string>{edited, batch_title}));

  state = market_state();
  ASSERT_EQ(state.items.size(), 5u);
  published.clear();
  for (const auto& [id, item] : state.items) {
    published.insert(item.json.string_at("title"));
    expect_saved_item(state, item);
  }
  // The move cleared the editor first, so both items keep their pages' titles.
  EXPECT_EQ(published, (std::multiset<std::string>{u8(edited), u8(collected[1]), u8(batch_title), u8(collected[0]),
                                                   u8(collected[1])}));
  EXPECT_GT(state.pictures.size(), pictures_after_run1);
  EXPECT_TRUE(state.refused_bodies.empty());
}

// A published row stays published in the seller's eyes: deleting an unpublished row above
// it shows the list anew, and the published row (now first) still reads 发布成功！商品ID：…;
// choosing it for publishing again finds it in the shop and sends nothing.
TEST_F(EndToEnd, PublishedRowsKeepTheirStatusAfterADeletionAndAreNotPublishedTwice) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  ASSERT_EQ(addresses.size(), 2u);
  start_program();
  collect_both();
  const std::vector<std::string> collected = titles(items::StoreList::Items);

  // Publish the second row only.
  click_row(1);
  publish_selected(1);
  ASSERT_TRUE(process_until([&] { return all_published(1); }, kWaitMs)) << publish_report();
  close_publishing();
  main().showNormal();
  const std::string published = gui::to_gbk(editor().list_model().row_status(1));
  ASSERT_TRUE(published.starts_with("发布成功！商品ID：")) << readable(published);

  // Delete the first, unpublished row through the list's menu.
  click_row(0);
  list_menu(u"删除选中");
  ASSERT_EQ(titles(items::StoreList::Items), (std::vector<std::string>{collected[1]}));
  ASSERT_EQ(editor().list_model().rowCount(), 1);
  EXPECT_EQ(gui::to_gbk(editor().list_model().row_status(0)), published);
  EXPECT_EQ(editor().list_model().cell_text(0, 1), published);

  // Chosen again, it is found in the shop and the run sends nothing.
  click_row(0);
  publish_selected(1);
  auto* log = child<QPlainTextEdit>(publish(), u"编辑框_发布日志");
  ASSERT_TRUE(process_until([&] { return !publish()->publishing() && log->toPlainText().contains(QStringLiteral("已完成！")); },
                            kWaitMs))
      << publish_report();
  const std::string held = "店铺中已有此商品，不重复发布，商品ID：" + published.substr(published.find("商品ID：") + 8);
  EXPECT_EQ(publish_statuses(), (std::vector<std::string>{held})) << publish_report();
  close_publishing();
  EXPECT_EQ(saved_with_title(market_state(), collected[1]), 1u);
  EXPECT_EQ(market_state().items.size(), 1u);
  EXPECT_EQ(gui::to_gbk(editor().list_model().row_status(0)), held);
}

// What became of a save outlives the publishing window and the program. (1) Anti-merge on,
// the publishing window closed during the wait after the first save; (2) a save answered
// only after the time-out. Publishing each again, in a reopened window and after a restart
// and an import of the last backup, looks in the shop first and sends nothing: the shop
// holds each item once, and the rows say why.
TEST_F(EndToEnd, ASaveCutOffOrLeftUnansweredIsNotSentAgainAfterAReopenOrARestart) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  ASSERT_EQ(addresses.size(), 2u);
  start_program();
  collect_both();
  const std::vector<std::string> collected = titles(items::StoreList::Items);
  const std::size_t goods_before = market_state().items.size();

  // (1) Held in the anti-merge wait once the first save made the item; the seller closes
  // the window there.
  std::atomic<bool> held{false};
  publish_wait_hook = [&](std::chrono::milliseconds duration, std::stop_token stop) {
    if (duration == std::chrono::seconds(1) && market_state().items.size() > goods_before) {
      held = true;
      std::mutex lock;
      std::condition_variable_any woken;
      std::unique_lock guard(lock);
      woken.wait(guard, stop, [] { return false; });
    }
    return !stop.stop_requested();
  };
  click_row(0);
  publish_rows(1, true, [&] { return held.load(); });
  close_publishing();
  publish_wait_hook = nullptr;
  ASSERT_EQ(market_state().items.size(), goods_before + 1);
  const std::string first_id = std::prev(market_state().items.end())->first;
  const std::string stray = "防止合并同款未完成，占位分类中留有商品，商品ID：" + first_id;
  // The main list's status comes by way of the main window.
  EXPECT_TRUE(process_until([&] { return main_status(0) == stray; }, kWaitMs)) << readable(main_status(0));

  // Opened again: the row says what became of it, and the run finds the item in the shop.
  main().showNormal();
  click_row(0);
  publish_rows(1, false);
  const std::string held_unfinished = "店铺中已有此商品，防止合并同款未完成，商品ID：" + first_id;
  EXPECT_EQ(publish_statuses(), (std::vector<std::string>{held_unfinished})) << publish_report();
  close_publishing();
  EXPECT_EQ(market_state().items.size(), goods_before + 1);

  // (2) The second item's save is made at once but answered after the time-out.
  sandbox.market().with_part<fakes::FakePublishState>([](fakes::FakePublishState& s) {
    s.late_saves = 1;
    s.late_delay = kSaveTimeout + std::chrono::seconds(3);
  });
  main().showNormal();
  click_row(1);
  publish_rows(1, false);
  EXPECT_EQ(publish_statuses(), (std::vector<std::string>{"保存无应答，请到店铺确认是否已发布（请求超时）"}));
  close_publishing();
  ASSERT_TRUE(process_until([&] { return market_state().items.size() == goods_before + 2; }, kWaitMs));
  const std::string second_id = std::prev(market_state().items.end())->first;
  main().showNormal();
  click_row(1);
  publish_rows(1, false);
  // Its save named no item: the listing of its title is named as possibly the item itself,
  // never taken for it, and the seller is not told to change the title.
  const std::string held_second =
      "店铺中的商品（ID：" + second_id + "）可能就是此前发布未确认的这件商品，请到店铺确认；要重新发布，请先删除该商品";
  EXPECT_EQ(publish_statuses(), (std::vector<std::string>{held_second})) << publish_report();
  close_publishing();

  // After a restart and an import of the last backup the list still knows, and publishing
  // both rows sends nothing.
  restart_and_import(2);
  EXPECT_EQ(titles(items::StoreList::Items), collected);
  EXPECT_EQ(main_status(0), stray);
  EXPECT_EQ(main_status(1), "保存无应答，请到店铺确认是否已发布（请求超时）");
  screenshot(&main(), QStringLiteral("main_window_after_restart_statuses.png"));
  select_all_rows();
  publish_rows(2, false);
  screenshot(publish(), QStringLiteral("publish_window_found_in_shop.png"));
  EXPECT_EQ(publish_statuses(), (std::vector<std::string>{held_unfinished, held_second})) << publish_report();
  close_publishing();
  const fakes::FakePublishState state = market_state();
  EXPECT_EQ(state.items.size(), goods_before + 2);
  EXPECT_EQ(saved_with_title(state, collected[0]), 1u);
  EXPECT_EQ(saved_with_title(state, collected[1]), 1u);
}

// An edit saved over a published item keeps what the list knew: its row says it was
// published and edited since (also after a restart), publishing it says the shop holds it
// and sends nothing, and once the seller has deleted the listing in 管理商品 it is published
// anew.
TEST_F(EndToEnd, AnEditedPublishedItemIsNotSentWhileTheShopHoldsItAndAnewOnceDeleted) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  manual_clock = true;
  start_program();
  QLineEdit* single = child<QLineEdit>(&collect(), u"编辑框_商品网址_单个");
  single->setFocus();
  QTest::keyClicks(single, QString::fromStdString(addresses[0]));
  click(&collect(), u"按钮_采集商品");
  ASSERT_TRUE(process_until(
      [&] { return !collect().worker_running() && editor().list_model().rowCount() == 1; }, kWaitMs));
  const std::string title = titles(items::StoreList::Items)[0];

  click_row(0);
  publish_rows(1, false);
  close_publishing();
  const std::string first_id = std::prev(market_state().items.end())->first;
  ASSERT_EQ(main_status(0), "发布成功！商品ID：" + first_id);

  // A new price, 保存.
  main().showNormal();
  click_row(0);
  ASSERT_TRUE(process_until([&] { return gui::to_gbk(editor_title()) == title; }, kWaitMs));
  QLineEdit* price = child<QLineEdit>(&main(), u"编辑框_商品价格");
  const QString new_price = price->text() == QStringLiteral("77") ? QStringLiteral("78") : QStringLiteral("77");
  price->setFocus();
  QTest::keyClick(price, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(price, new_price);
  click(&main(), u"按钮_保存商品");
  ASSERT_EQ(items::item_record_split(*store().record(items::StoreList::Items, 0))[6], new_price.toStdString());
  const std::string edited = "已发布，此后已修改，商品ID：" + first_id;
  EXPECT_EQ(main_status(0), edited);
  screenshot(&main(), QStringLiteral("main_window_edited_since_published.png"));

  // Published again: the shop holds the old listing.
  click_row(0);
  publish_rows(1, false);
  const std::string held = "店铺中有修改前的商品，删除后才重发，商品ID：" + first_id;
  EXPECT_EQ(publish_statuses(), (std::vector<std::string>{held})) << publish_report();
  close_publishing();
  EXPECT_EQ(saved_with_title(market_state(), title), 1u);

  // After a restart the row still says so.
  restart_and_import(1);
  EXPECT_EQ(main_status(0), edited);

  // The seller deletes the old listing in 管理商品, a while after its save (a goods list may
  // not show a listing saved a moment ago: such a one missing holds the item until then);
  // the item is published anew.
  delete_in_shop(title);
  clock.advance(kSaveTimeout + market::kListingLagDefault);
  click_row(0);
  publish_rows(1, false);
  ASSERT_EQ(publish_statuses().size(), 1u);
  EXPECT_TRUE(publish_statuses()[0].starts_with("发布成功，商品ID：")) << publish_report();
  close_publishing();
  const fakes::FakePublishState state = market_state();
  EXPECT_EQ(saved_with_title(state, title), 2u);
  const std::string second_id = std::prev(state.items.end())->first;
  EXPECT_NE(second_id, first_id);
  // The new listing is the edited item.
  const fakes::JsonValue* skus = state.items.at(second_id).json.find("skus");
  ASSERT_TRUE(skus != nullptr && !skus->items.empty());
  EXPECT_EQ(skus->items.front().string_at("price"), new_price.toStdString());
  EXPECT_EQ(main_status(0), "发布成功！商品ID：" + second_id);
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
  start_program();

  // The seller pastes the four addresses into the 多个商品 tab, one a line.
  QTabWidget* tabs = child<QTabWidget>(&collect(), u"选择夹1");
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
  std::string lines;
  for (const std::string& address : pasted) lines += address + "\n";
  QApplication::clipboard()->setText(QString::fromStdString(lines));
  QPlainTextEdit* box = child<QPlainTextEdit>(&collect(), u"编辑框_商品网址_多个");
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  click(&collect(), u"按钮_采集商品");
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


// SIGTERM (a logout, a shutdown) a moment after a collect ends the program the orderly way:
// the item is in the backup, and after a restart 导入数据 brings it back.
TEST_F(EndToEnd, SigtermRightAfterACollectLosesNothingAcrossARestart) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  start_program();
  bool ended = false;
  main().end_process = [&](int) { ended = true; };

  QLineEdit* single = child<QLineEdit>(&collect(), u"编辑框_商品网址_单个");
  single->setFocus();
  QTest::keyClicks(single, QString::fromStdString(addresses[0]));
  click(&collect(), u"按钮_采集商品");
  ASSERT_TRUE(process_until([&] { return store().count(items::StoreList::Items) == 1; }, kWaitMs))
      << (box_texts().empty() ? "" : box_texts()[0]);
  const std::vector<std::string> collected = titles(items::StoreList::Items);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(process_until([&] { return ended; }, kWaitMs));
  EXPECT_TRUE(startup->application().stopping());
  const std::filesystem::path last_data =
      startup->application().backups().backup_file_path(items::BackupKind::LastData);
  startup.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The restart: the list is empty until the seller imports the last backup.
  start_program();
  EXPECT_EQ(store().count(items::StoreList::Items), 0u);
  answer_import_dialog(last_data.filename());
  list_menu(u"导入数据");
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 1; }, kWaitMs))
      << (box_texts().empty() ? "" : box_texts()[0]);
  EXPECT_EQ(titles(items::StoreList::Items), collected);
}

// A record of an earlier run with a title and a price.
std::string priced_record(const std::string& title, const std::string& price) {
  std::vector<std::string> fields(items::kItemFieldCount, "@@@");
  // Whole strings moved in: GCC 12 at -O3 takes the copy of a short literal into a field
  // for an overlapping one (-Wrestrict).
  fields[0] = std::string("0");
  fields[1] = std::string("0");
  fields[2] = title;
  fields[6] = price;
  fields[7] = std::string("200");
  return items::item_record_join(fields);
}

// The seller imports an older backup of the day by mistake and works on: five batch edits,
// each backed up at once, move every earlier generation of the last data on, yet the list
// the import replaced is still listed, under a name of its own, and comes back. A batch
// edit of every row is in the last data at once, without waiting for the timer, and a
// period with nothing changed writes nothing.
TEST_F(EndToEnd, AnOlderImportKeepsTheNewestBackupAndABatchEditIsBackedUpAtOnce) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  manual_clock = true;
  const std::vector<std::string> older = {priced_record("旧款连衣裙", "100"), priced_record("旧款半身裙", "80")};
  const std::vector<std::string> newest = {priced_record("新款连衣裙", "120"), priced_record("旧款半身裙", "90"),
                                           priced_record("新款衬衫", "60")};
  write_earlier_backup(items::BackupKind::BeforeBatchEdit, older);
  write_earlier_backup(items::BackupKind::LastData, newest);
  clock.advance(std::chrono::minutes(5));
  start_program();
  const std::filesystem::path last = backup_file(items::BackupKind::LastData);
  const std::filesystem::path before_edit =
      last.parent_path() / platform::fs_path(items::backup_file_name(items::BackupKind::BeforeBatchEdit,
                                                                   platform::to_local(clock.now() - std::chrono::minutes(5))));

  // Both files of the day are listed whole, each with its count; the seller takes the older.
  std::vector<ListedBackup> listed;
  answer_import_dialog(before_edit.filename(), &listed);
  list_menu(u"导入数据");
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 2; }, kWaitMs));
  const std::filesystem::path kept =
      last.parent_path() / platform::fs_path(items::replaced_list_file_name(items::ReplacedBy::import, clock.local_now()));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, platform::gbk_name(last.filename())) << "the newest first";
  EXPECT_EQ(listed[0].count, "3");
  EXPECT_EQ(listed[1].name, platform::gbk_name(before_edit.filename()));
  EXPECT_EQ(listed[1].count, "2");

  // Five batch edits, each of every price by +1: five changed backups.
  for (int edit = 0; edit < 5; ++edit) {
    clock.advance(std::chrono::seconds(40));
    batch_edit_prices(0, QStringLiteral("1"));
  }
  EXPECT_EQ(file_records(kept), newest) << "the list the import replaced is kept";
  for (int n = 1; n <= items::kBackupGenerations; ++n) {
    EXPECT_NE(file_records(items::backup_generation_path(last, n)), newest) << "generation " << n;
  }
  listed.clear();
  answer_import_dialog(kept.filename(), &listed);
  list_menu(u"导入数据");
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 5; }, kWaitMs));
  for (const ListedBackup& row : listed) {
    if (row.name == platform::gbk_name(kept.filename())) {
      EXPECT_EQ(row.count, "3");
    }
  }
  EXPECT_TRUE(box_texts().empty()) << box_texts()[0];
  std::vector<std::string> expected = {priced_record("旧款连衣裙", "105"), priced_record("旧款半身裙", "85")};
  expected.insert(expected.end(), newest.begin(), newest.end());
  EXPECT_EQ(store().items().to_vector(), expected);

  // ×1.5 on every price through 窗口_批量编辑商品: in the last data with no period waited.
  batch_edit_prices(2, QStringLiteral("1.5"));
  std::vector<std::string> prices;
  for (const std::string& record : file_records(last)) prices.push_back(items::item_record_split(record)[6]);
  EXPECT_EQ(prices, (std::vector<std::string>{"157.5", "127.5", "180", "135", "90"}));

  // A period with nothing changed writes nothing: the file and the label stay.
  QCoreApplication::processEvents();
  const std::string caption = backup_caption();
  EXPECT_FALSE(caption.empty());
  const auto written_at = std::filesystem::last_write_time(last);
  const auto day_written_at = std::filesystem::last_write_time(backup_file(items::BackupKind::WholeDay));
  wait_backup_period();
  EXPECT_EQ(std::filesystem::last_write_time(last), written_at);
  EXPECT_EQ(std::filesystem::last_write_time(backup_file(items::BackupKind::WholeDay)), day_written_at);
  EXPECT_EQ(backup_caption(), caption);
}

// 打开软件后自动导入上次的数据, ticked in 窗口_其他设置: the next start brings the last list
// back by itself, an edit made right before closing included; a start that finds no
// backup says so in the hint label, not in a box.
TEST_F(EndToEnd, WithTheOptionOnARestartBringsTheLastListBack) {
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  manual_clock = true;
  const std::vector<std::string> kept = {priced_record("连衣裙", "100"), priced_record("衬衫", "50")};
  write_earlier_backup(items::BackupKind::LastData, kept);
  start_program();
  EXPECT_EQ(store().count(items::StoreList::Items), 0u) << "the option is off";

  auto* timer = new QTimer(&main());
  timer->setInterval(20);
  bool ticked = false;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, &ticked] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != QStringLiteral("窗口_其他设置")) return;
    timer->stop();
    timer->deleteLater();
    auto* box = modal->findChild<QCheckBox*>(QStringLiteral("选择框_自动导入上次的数据"));
    if (box) {
      QTest::mouseClick(box, Qt::LeftButton);
      ticked = box->isChecked();
    }
    modal->close();
  });
  timer->start();
  toolbar_click(u"其他设置");
  ASSERT_TRUE(ticked);

  // The seller closes the program and opens it again.
  close_program();
  start_program();
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 2; }, kWaitMs));
  EXPECT_EQ(store().items().to_vector(), kept);
  EXPECT_TRUE(box_texts().empty()) << box_texts()[0];

  // An edit right before closing, and a start again at once: the edit is there.
  batch_edit_prices(0, QStringLiteral("18"));
  close_program();
  start_program();
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 2; }, kWaitMs));
  EXPECT_EQ(store().items().to_vector(),
            (std::vector<std::string>{priced_record("连衣裙", "118"), priced_record("衬衫", "68")}));

  // No backup at all: the start says so in passing.
  close_program();
  std::filesystem::remove_all(home / platform::fs_path("商品数据"));
  start_program();
  EXPECT_EQ(store().count(items::StoreList::Items), 0u);
  EXPECT_EQ(readable(gui::to_gbk(child<QLabel>(&main(), u"标签_小提示")->text())), readable("没有找到上次的备份数据"));
  EXPECT_TRUE(box_texts().empty()) << box_texts()[0];
}

// On a desktop with a window manager (the end-to-end run's openbox, where the manager
// frames, places and keeps windows): the windows open whole on the screen, the collection
// window beside the main window, and stay whole when the collection window grows with a
// run and when the toolbar brings it forward; the publishing window stays in sight while
// it minimises the main window, and the list has its room back afterwards; the main
// window slid out at the left edge, of which the manager keeps part on the screen, comes
// back when the pointer is over that part. What the manager shows is read from the X
// server, beside what the widgets say.
TEST_F(EndToEnd, WindowsSitWholeOnAManagedDesktopAndTheMainWindowComesBackFromTheEdge) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
    GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  }
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  start_program();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Waits on the manager's view are bounded in time (each look starts two programs).
  const auto until = [](const std::function<bool()>& done) {
    QDeadlineTimer deadline(kManagerWaitMs);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
  };
  const auto shown_whole = [&](const QWidget& window) {
    const std::optional<ManagerView> view = manager_view(window);
    return view && view->viewable && area.contains(view->frame);
  };
  const auto report = [&](const QWidget& window) {
    const std::optional<ManagerView> view = manager_view(window);
    return "manager " + (view ? text_of(view->frame) + (view->viewable ? "" : " not viewable") : "-") + ", widget " +
           text_of(window.frameGeometry()) + ", screen " + text_of(area);
  };
  const auto apart = [&] {
    const std::optional<ManagerView> a = manager_view(main());
    const std::optional<ManagerView> b = manager_view(collect());
    return a && b && !a->frame.intersects(b->frame);
  };
  // The whole screen as the seller sees it, frames and all, once the windows have painted.
  const auto desktop_screenshot = [&](const QString& name) {
    process_until([] { return false; }, 300);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(TAVRILO_SCREENSHOTS "/") + name));
  };

  // ---- first start: both whole on the screen, side by side, title bars in sight ----
  ASSERT_TRUE(until([&] { return shown_whole(main()) && shown_whole(collect()) && apart(); }))
      << "main: " << report(main()) << "; collect: " << report(collect());
  desktop_screenshot(QStringLiteral("desktop_first_start.png"));

  // ---- the collection window dropped at the screen's bottom grows with a run ----
  const QRect before_run = collect().frameGeometry();
  collect().move(before_run.left(), area.bottom() + 1 - before_run.height());
  ASSERT_TRUE(until([&] {
    const auto view = manager_view(collect());
    return view && view->frame.bottom() == area.bottom();
  })) << report(collect());
  QLineEdit* single = child<QLineEdit>(&collect(), u"编辑框_商品网址_单个");
  single->setFocus();
  QTest::keyClicks(single, QString::fromStdString(addresses[0]));
  click(&collect(), u"按钮_采集商品");
  ASSERT_TRUE(process_until([&] { return !collect().worker_running() && store().count(items::StoreList::Items) == 1; },
                            kWaitMs));
  EXPECT_TRUE(until([&] { return shown_whole(collect()); })) << report(collect());
  desktop_screenshot(QStringLiteral("desktop_after_a_collect.png"));

  // ---- the toolbar brings it forward beside the main window ----
  toolbar_click(u"一键搬家");
  EXPECT_TRUE(until([&] { return shown_whole(collect()) && apart(); }))
      << "main: " << report(main()) << "; collect: " << report(collect());

  // ---- publishing minimises the main window and stays in sight; the list keeps its room ----
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == 1; }, kWaitMs));
  gui::ItemListView& list = editor().list_view();
  const int list_height = list.viewport()->height();
  select_all_rows();
  toolbar_click(u"发布商品");
  ASSERT_NE(publish(), nullptr) << (box_texts().empty() ? "" : box_texts().back());
  EXPECT_TRUE(until([&] { return main().isMinimized() && shown_whole(*publish()); }))
      << report(*publish());
  desktop_screenshot(QStringLiteral("desktop_publishing.png"));
  close_publishing();
  main().showNormal();
  ASSERT_TRUE(until([&] { return shown_whole(main()); })) << report(main());
  EXPECT_TRUE(until([&] { return list.viewport()->height() == list_height; }))
      << list.viewport()->height() << " px high, " << list_height << " before";

  // ---- edge hiding: dropped at the left edge, slid out when the pointer leaves it, back
  // with the pointer over what shows ----
  // The seller reaches for the window restored a moment ago: edge hiding has looked at it.
  {
    int ticks = 0;
    const QMetaObject::Connection counting =
        QObject::connect(main().edge_hiding().timer(), &QTimer::timeout, [&ticks] { ++ticks; });
    ASSERT_TRUE(process_until([&] { return ticks >= 2; }, kWaitMs));
    QObject::disconnect(counting);
  }
  const QRect main_frame = main().frameGeometry();
  QCursor::setPos(area.left() + main_frame.width() / 2, main_frame.top() + 5);
  main().move(area.left(), main_frame.top());
  ASSERT_TRUE(until([&] {
    const auto view = manager_view(main());
    return view && view->frame.left() == area.left() && main().frameGeometry().left() == area.left();
  })) << report(main());
  QCursor::setPos(area.right() - 5, area.bottom() - 5);
  std::optional<ManagerView> hidden;
  ASSERT_TRUE(until([&] {
    hidden = manager_view(main());
    return hidden && hidden->frame.left() < area.left() && hidden->frame.right() >= area.left();
  })) << report(main());
  desktop_screenshot(QStringLiteral("desktop_main_window_at_the_edge.png"));
  // Over the middle of what the manager keeps on the screen.
  QCursor::setPos((area.left() + hidden->frame.right()) / 2, hidden->frame.center().y());
  EXPECT_TRUE(until([&] {
    const auto view = manager_view(main());
    return view && view->frame.left() == area.left();
  })) << "visible to x " << hidden->frame.right() << "; " << report(main());
}

// The main window on a managed desktop as a seller uses it: maximised, minimised into the
// tray and back, with a panel and a tray beside it. What the manager shows is read from the
// X server.
class ManagedDesktop : public EndToEnd {
 protected:
  ManagedDesktop() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;
    x11 = std::make_unique<X11Desktop>();
  }
  bool managed() const { return x11 && x11->ok(); }
  void set(std::string_view key, const char* value) {
    app::Settings(platform::gbk_name(home)).write_text(app::kSectionSettings, key, value);
  }
  static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  // Waits on the manager's view, bounded in time (each look starts two programs).
  static bool until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(kManagerWaitMs);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
  }
  static std::optional<QRect> frame(const QWidget& window) {
    const std::optional<ManagerView> view = manager_view(window);
    if (!view || !view->viewable) return std::nullopt;
    return view->frame;
  }
  static bool whole(const QWidget& window) {
    const std::optional<QRect> shown = frame(window);
    return shown && area().contains(*shown);
  }
  static std::string report(const QWidget& window) {
    const std::optional<ManagerView> view = manager_view(window);
    return "manager " + (view ? text_of(view->frame) + (view->viewable ? "" : " not viewable") : "-") + ", widget " +
           text_of(window.frameGeometry()) + ", area " + text_of(area());
  }
  static std::uint32_t x11_id(const QWidget& window) {
    return static_cast<std::uint32_t>(window.windowHandle()->winId());
  }
  // The program started on a desktop with a tray, set to minimise into it.
  void start_program_with_tray() {
    ASSERT_TRUE(x11->add_tray().isValid());
    set(app::keys::kTrayOnMinimise.key, "1");
    start_program();
    ASSERT_TRUE(main().tray()->installed());
  }

  // Maximises the main window through the manager, or ends that, as a seller's shortcut
  // does; asked again each second until done, as the manager now and then lets a request
  // of another client pass unheard.
  bool manager_maximise(bool on) {
    for (int ask = 0; ask < kManagerWaitMs / 1000; ++ask) {
      EXPECT_TRUE(x11->ok()) << "the X server closed the desktop's connection";
      x11->maximise(x11_id(main()), on);
      if (process_until([&] { return main().isMaximized() == on; }, 1000)) return true;
    }
    return false;
  }
  // Moves the main window through the manager, its frame's top-left corner to `place`, as
  // the seller's drag of the title bar does; asked again each second until done.
  bool manager_move(QPoint place) {
    for (int ask = 0; ask < kManagerWaitMs / 1000; ++ask) {
      EXPECT_TRUE(x11->ok()) << "the X server closed the desktop's connection";
      x11->move(x11_id(main()), place);
      if (process_until([&] { return frame(main()) && frame(main())->topLeft() == place; }, 1000)) return true;
    }
    return false;
  }
  // The window of `windows` the manager shows on top at `point`, as a click there finds it.
  const QWidget* on_top_at(const QPoint& point, const std::vector<const QWidget*>& windows) {
    const std::vector<std::uint32_t> stack = x11->stacking();
    for (auto id = stack.rbegin(); id != stack.rend(); ++id) {
      for (const QWidget* window : windows) {
        if (x11_id(*window) != *id) continue;
        const std::optional<QRect> shown = frame(*window);
        if (shown && shown->contains(point)) return window;
      }
    }
    return nullptr;
  }
  // Ticks of 时钟_靠侧边 pass: edge hiding has had its chances to act. Right after the start
  // the timer runs only once the load step has read the settings that turn it on.
  bool edge_ticks(int count) {
    auto* timer = main().findChild<QTimer*>(QStringLiteral("时钟_靠侧边"));
    if (timer == nullptr || !process_until([timer] { return timer->isActive(); }, kWaitMs)) return false;
    int ticks = 0;
    const QMetaObject::Connection counting = QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });
    const bool passed = process_until([&] { return ticks >= count; }, kWaitMs);
    QObject::disconnect(counting);
    return passed;
  }
  void desktop_screenshot(const QString& name) {
    process_until([] { return false; }, 300);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(TAVRILO_SCREENSHOTS "/") + name));
  }
  // The seller drags the main window until its frame's top-left corner is at `place`, and
  // lets go there: the pointer holds it by its middle all the way, so that it is over the
  // window before each move, after it and as it lands.
  void drop_at(QPoint place) {
    const std::optional<QRect> shown = frame(main());
    ASSERT_TRUE(shown) << report(main());
    const QPoint grip(shown->width() / 2, shown->height() / 2);
    // Each step shorter than half the window: the pointer's next place is over it still.
    const QPoint most(shown->width() / 2 - 10, shown->height() / 2 - 10);
    QPoint at = shown->topLeft();
    QCursor::setPos(at + grip);
    while (at != place) {
      const QPoint left = place - at;
      at += QPoint(std::clamp(left.x(), -most.x(), most.x()), std::clamp(left.y(), -most.y(), most.y()));
      QCursor::setPos(at + grip);
      ASSERT_TRUE(manager_move(at)) << report(main());
      // The next step once the program has heard of this one, as a drag goes.
      ASSERT_TRUE(until([&] { return main().frameGeometry().topLeft() == at; })) << report(main());
    }
  }
  // The seller clicks the tray's icon: the pointer goes there, the button goes down and up
  // through the X server, and the pointer stays on the icon.
  void click_tray_icon() {
    std::vector<QRect> icons;
    ASSERT_TRUE(until([&] {
      icons = x11->dock_tray_icons();
      return !icons.empty();
    })) << "no tray icon docked";
    // The icon's window shown in the tray before the click reaches it.
    QWidget* icon = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (QString::fromLatin1(window->metaObject()->className()) == QStringLiteral("QSystemTrayIconSys")) icon = window;
    }
    ASSERT_NE(icon, nullptr) << "no tray icon";
    ASSERT_TRUE(until([&] { return icon->windowHandle() && icon->windowHandle()->isExposed(); }));
    tray_icon = icons.front();
    ASSERT_TRUE(x11->click(tray_icon.center())) << "the X server has no test extension";
  }

  // One item in the list, collected as the seller does right after the start.
  void collect_one() {
    QLineEdit* single = child<QLineEdit>(&collect(), u"编辑框_商品网址_单个");
    ASSERT_NE(single, nullptr);
    single->setFocus();
    QTest::keyClicks(single, QString::fromStdString(addresses[0]));
    click(&collect(), u"按钮_采集商品");
    ASSERT_TRUE(process_until([&] { return !collect().worker_running() && editor().list_model().rowCount() == 1; },
                              kWaitMs))
        << (box_texts().empty() ? "" : box_texts()[0]);
  }

  std::unique_ptr<X11Desktop> x11;
  // Where the tray's icon stands, once clicked.
  QRect tray_icon;
};

// Maximised through the manager (a shortcut, the taskbar's menu) with the pointer on the
// panel: the window stays maximised and whole with the pointer at each screen edge and on
// the panel, and Config.ini keeps the size the seller had given it; un-maximised it has
// the earlier size and place again. Maximised while it sat at the left edge, the whole
// frame is on the screen; minimised into the tray and back (on top for a moment
// meanwhile) it is maximised as before.
TEST_F(ManagedDesktop, AMaximisedMainWindowStaysMaximisedAndWholeWhereverThePointerGoes) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  const QRect panel = x11->add_bottom_panel(40);
  ASSERT_TRUE(until([&] { return area().bottom() < panel.top(); })) << text_of(area());
  ASSERT_NO_FATAL_FAILURE(start_program_with_tray());
  ASSERT_TRUE(until([&] { return whole(main()); })) << report(main());
  // Away from the edges, where edge hiding leaves it alone once it is back to normal.
  const QPoint away = area().topLeft() + QPoint(150, 100);
  main().move(away);
  ASSERT_TRUE(until([&] { return frame(main()) && frame(main())->topLeft() == away; })) << report(main());
  const QSize normal = main().size();

  QCursor::setPos(panel.center());
  ASSERT_TRUE(manager_maximise(true)) << report(main());
  ASSERT_TRUE(until([&] { return main().isMaximized() && whole(main()); })) << report(main());
  const QRect filled = *frame(main());
  EXPECT_GE(filled.width(), area().width() - 2) << report(main());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint places[] = {{screen.left(), screen.center().y()},  {screen.right(), screen.center().y()},
                           {screen.center().x(), screen.top()},   {screen.center().x(), screen.bottom()},
                           panel.center()};
  for (const QPoint& place : places) {
    SCOPED_TRACE(std::to_string(place.x()) + "," + std::to_string(place.y()));
    QCursor::setPos(place);
    ASSERT_TRUE(edge_ticks(3));
    EXPECT_TRUE(main().isMaximized());
    EXPECT_EQ(frame(main()), std::optional<QRect>(filled)) << report(main());
  }
  desktop_screenshot(QStringLiteral("desktop_maximised_pointer_on_the_panel.png"));
  app::Settings settings(platform::gbk_name(home));
  const app::WindowSize kept{normal.width(), normal.height(), true};
  EXPECT_TRUE(until([&] { return settings.main_window_size() == kept; }))
      << (settings.main_window_size() ? text_of(QRect(0, 0, settings.main_window_size()->width,
                                                       settings.main_window_size()->height))
                                      : "-");

  ASSERT_TRUE(manager_maximise(false)) << report(main());
  ASSERT_TRUE(until([&] { return !main().isMaximized() && main().size() == normal && frame(main()) &&
                                 frame(main())->topLeft() == away; }))
      << report(main());

  // Dropped at the left edge, slid out of sight with the pointer on the panel, then
  // maximised.
  ASSERT_NO_FATAL_FAILURE(drop_at({area().left(), area().top() + 150}));
  QCursor::setPos(panel.center());
  ASSERT_TRUE(until([&] {
    const std::optional<ManagerView> view = manager_view(main());
    return view && view->frame.left() < area().left();
  })) << report(main());
  ASSERT_TRUE(manager_maximise(true)) << report(main());
  ASSERT_TRUE(until([&] { return main().isMaximized() && whole(main()); })) << report(main());
  ASSERT_TRUE(edge_ticks(5));
  EXPECT_TRUE(main().isMaximized());
  EXPECT_TRUE(whole(main())) << report(main());
  desktop_screenshot(QStringLiteral("desktop_maximised_from_the_left_edge.png"));

  // Minimised with its title bar's button: into the tray; and back, maximised as it was.
  x11->iconify(x11_id(main()));
  ASSERT_TRUE(until([&] { return !main().isVisible(); })) << report(main());
  ASSERT_NO_FATAL_FAILURE(click_tray_icon());
  ASSERT_TRUE(until([&] {
    return main().isVisible() && main().isMaximized() && frame(main()) == std::optional<QRect>(filled);
  })) << report(main());
  ASSERT_TRUE(edge_ticks(3));
  EXPECT_TRUE(main().isMaximized());
  EXPECT_EQ(frame(main()), std::optional<QRect>(filled)) << report(main());
  EXPECT_FALSE(main().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The publishing window open, the main window in the tray: a click on the tray's icon
// brings the main window back where it was, and the publishing window above it, where a
// click reaches it.
TEST_F(ManagedDesktop, FromTheTrayTheMainWindowComesBackWhereItWasBelowThePublishingWindow) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  ASSERT_NO_FATAL_FAILURE(start_program_with_tray());
  collect_one();
  ASSERT_TRUE(until([&] { return whole(main()); })) << report(main());
  const QRect before = *frame(main());

  select_all_rows();
  toolbar_click(u"发布商品");
  ASSERT_NE(publish(), nullptr) << (box_texts().empty() ? "" : box_texts().back());
  // Publishing minimises the main window: into the tray.
  ASSERT_TRUE(until([&] { return !main().isVisible() && whole(*publish()); }))
      << report(*publish()) << "; main " << report(main()) << " state " << int(main().windowState()) << " visible "
      << main().isVisible();
  desktop_screenshot(QStringLiteral("desktop_publishing_main_window_in_the_tray.png"));

  ASSERT_NO_FATAL_FAILURE(click_tray_icon());
  ASSERT_TRUE(until([&] { return main().isVisible() && frame(main()) && whole(*publish()); }))
      << "main: " << report(main()) << "; publishing: " << report(*publish());
  EXPECT_TRUE(until([&] { return frame(main()) == std::optional<QRect>(before); }))
      << "before " << text_of(before) << "; " << report(main());
  const QWidget* start_button = child<QPushButton>(publish(), u"按钮_开始发布");
  const QPoint start_centre = start_button->mapToGlobal(start_button->rect().center());
  EXPECT_TRUE(until([&] { return on_top_at(start_centre, {&main(), publish()}) == publish(); }))
      << "main: " << report(main()) << "; publishing: " << report(*publish());
  EXPECT_TRUE(until([&] { return x11->active_window() == x11_id(*publish()); }))
      << std::hex << "active " << x11->active_window() << ", publishing " << x11_id(*publish());
  desktop_screenshot(QStringLiteral("desktop_back_from_the_tray_while_publishing.png"));
  // The seller clicks the main window's taskbar entry: the publishing window, which blocks
  // it, comes forward and takes the keyboard, and stays above it.
  x11->activate(x11_id(main()));
  EXPECT_TRUE(until([&] { return x11->active_window() == x11_id(*publish()); }))
      << std::hex << "active " << x11->active_window() << ", main " << x11_id(main()) << ", publishing "
      << x11_id(*publish());
  EXPECT_EQ(on_top_at(start_centre, {&main(), publish()}), publish())
      << "main: " << report(main()) << "; publishing: " << report(*publish());
  close_publishing();
}

// Moved by the window manager (the seller drags it by its title bar after un-maximising
// it), then minimised into the tray: a click on the icon brings the main window back where
// it last stood whole, also when it was slid out at an edge and came back meanwhile, or
// was dragged back in from its strip.
TEST_F(ManagedDesktop, MovedByTheManagerTheMainWindowComesBackFromTheTrayWhereItStoodWhole) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  ASSERT_NO_FATAL_FAILURE(start_program_with_tray());
  ASSERT_TRUE(main().shell_settings().edge_hide_on);
  ASSERT_TRUE(until([&] { return whole(main()); })) << report(main());
  const QSize size = frame(main())->size();
  const QRect screen = area();
  ASSERT_LT(size.width(), screen.width() - 100) << report(main());
  const QPoint middle(screen.left() + 301, screen.top() + 220);
  const QPoint left_edge(screen.left(), screen.top() + 195);
  const QPoint right_edge(screen.right() + 1 - size.width(), screen.top() + 140);
  struct Case {
    const char* name;
    QPoint dropped;              // where the manager puts it
    bool slides_out;             // the pointer leaves it there: it slides out of sight
    std::optional<QPoint> back;  // then: where the manager drags it back in from its strip,
                                 // or (none) the pointer over its strip brings it back
    QPoint expected;             // where it stood whole last
  };
  const Case cases[] = {
      {"moved within the screen", middle, false, std::nullopt, middle},
      {"slid out at the left edge and back", left_edge, true, std::nullopt, left_edge},
      {"slid out at the right edge and back", right_edge, true, std::nullopt, right_edge},
      {"slid out at the left edge and dragged back in", left_edge, true, middle, middle},
  };
  const auto over = [&](QPoint top_left) { return QRect(top_left, size).center(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Maximised and back, the pointer over it.
    QCursor::setPos(frame(main()) ? frame(main())->center() : screen.center());
    ASSERT_TRUE(manager_maximise(true)) << report(main());
    ASSERT_TRUE(manager_maximise(false)) << report(main());
    ASSERT_TRUE(until([&] { return whole(main()); })) << report(main());

    ASSERT_NO_FATAL_FAILURE(drop_at(c.dropped));
    if (c.slides_out) {
      // Away from it, on the far side of the screen.
      QCursor::setPos(c.dropped.x() == screen.left() ? QPoint(screen.right() - 20, screen.center().y())
                                                     : QPoint(screen.left() + 20, screen.center().y()));
      std::optional<QRect> hidden;
      ASSERT_TRUE(until([&] {
        hidden = frame(main());
        return hidden && !screen.contains(*hidden);
      })) << report(main());
      if (c.back) {
        QCursor::setPos(over(*c.back));
        ASSERT_TRUE(manager_move(*c.back)) << report(main());
      } else {
        const QRect shown = hidden->intersected(screen);
        QCursor::setPos(shown.center());
        ASSERT_TRUE(until([&] { return frame(main()) == std::optional<QRect>(QRect(c.dropped, size)); }))
            << report(main());
      }
    }
    ASSERT_TRUE(edge_ticks(3));
    ASSERT_EQ(frame(main()), std::optional<QRect>(QRect(c.expected, size))) << report(main());

    // Minimised with its title bar's button: into the tray; and back with a click on the
    // tray's icon, where the pointer stays.
    x11->iconify(x11_id(main()));
    ASSERT_TRUE(until([&] { return !main().isVisible(); })) << report(main());
    ASSERT_NO_FATAL_FAILURE(click_tray_icon());
    EXPECT_TRUE(until([&] { return main().isVisible() && frame(main()) == std::optional<QRect>(QRect(c.expected, size)); }))
        << "expected " << text_of(QRect(c.expected, size)) << "; " << report(main());
    // And it stays there, whole, while edge hiding looks at it with the pointer on the icon.
    ASSERT_TRUE(edge_ticks(5));
    EXPECT_EQ(QCursor::pos(), tray_icon.center());
    EXPECT_EQ(frame(main()), std::optional<QRect>(QRect(c.expected, size))) << report(main());
    EXPECT_TRUE(whole(main())) << report(main());
    desktop_screenshot(QStringLiteral("desktop_back_from_the_tray_%1.png")
                           .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))));
    // At an edge, it slides out once the pointer has been over it and left it.
    if (c.expected.x() == screen.left() || c.expected.x() == right_edge.x()) {
      QCursor::setPos(over(c.expected));
      ASSERT_TRUE(edge_ticks(2));
      EXPECT_EQ(frame(main()), std::optional<QRect>(QRect(c.expected, size))) << report(main());
      QCursor::setPos(c.expected.x() == screen.left() ? QPoint(screen.right() - 20, screen.center().y())
                                                      : QPoint(screen.left() + 20, screen.center().y()));
      std::optional<QRect> hidden;
      EXPECT_TRUE(until([&] {
        hidden = frame(main());
        return hidden && !screen.contains(*hidden);
      })) << report(main());
      // Back with the pointer over what shows of it, for the next case.
      if (hidden) QCursor::setPos(hidden->intersected(screen).center());
      EXPECT_TRUE(until([&] { return whole(main()); })) << report(main());
    }
  }
}

// The tray the main window hides in goes and comes (a panel that crashes, and is started
// again), as a seller's desktop may have it: minimised with a tray there, the window hides
// in it with its icon; the tray ends, and the window comes back by itself, shown, in the
// normal state and whole on the screen; minimised with no tray, it only minimises and
// stays in the task list, tray looks or not; a tray that comes later takes the icon, and
// the window hides in it again, and comes back with a click on the icon.
TEST_F(ManagedDesktop, ATrayThatGoesGivesTheWindowBackAndOneThatComesTakesTheIcon) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  ASSERT_NO_FATAL_FAILURE(start_program_with_tray());
  ASSERT_TRUE(until([&] { return whole(main()); })) << report(main());
  const std::uint32_t id = x11_id(main());
  const auto in_task_list = [&] {
    const std::vector<std::uint32_t> clients = x11->stacking();
    return std::find(clients.begin(), clients.end(), id) != clients.end();
  };
  // Looks of the part at the tray pass: it has had its chances to act.
  const auto tray_looks = [&](int count) {
    auto* timer = main().findChild<QTimer*>(QStringLiteral("tray_look"));
    if (timer == nullptr || !timer->isActive()) return false;
    int looks = 0;
    const QMetaObject::Connection counting = QObject::connect(timer, &QTimer::timeout, [&looks] { ++looks; });
    const bool passed = process_until([&] { return looks >= count; }, kWaitMs);
    QObject::disconnect(counting);
    return passed;
  };
  const auto hidden_with_icon = [&] {
    return until([&] { return !main().isVisible() && !in_task_list() && !x11->dock_tray_icons().empty(); });
  };

  // Minimised with a tray there: hidden in it, its icon docked.
  x11->iconify(id);
  ASSERT_TRUE(hidden_with_icon()) << report(main());
  desktop_screenshot(QStringLiteral("desktop_tray_main_window_hidden.png"));

  // The tray ends: the window is back by itself, shown in the normal state and whole.
  x11->remove_tray();
  ASSERT_TRUE(until([&] {
    return main().isVisible() && !main().isMinimized() && in_task_list() && whole(main());
  })) << report(main());
  EXPECT_FALSE(main().tray()->installed());
  desktop_screenshot(QStringLiteral("desktop_tray_gone_main_window_back.png"));

  // Minimised without a tray: minimised only, in the task list, also after the part has
  // looked for a tray again.
  x11->iconify(id);
  ASSERT_TRUE(until([&] { return main().isMinimized(); })) << report(main());
  ASSERT_TRUE(tray_looks(2));
  EXPECT_TRUE(main().isVisible() && main().isMinimized()) << report(main());
  EXPECT_TRUE(in_task_list());
  EXPECT_FALSE(main().tray()->installed());
  // Back from the task list.
  x11->activate(id);
  ASSERT_TRUE(until([&] { return !main().isMinimized() && whole(main()); })) << report(main());

  // A tray comes: it takes the icon, and the window hides in it again and comes back from
  // it with a click.
  ASSERT_TRUE(x11->add_tray().isValid());
  ASSERT_TRUE(until([&] { return main().tray()->installed() && !x11->dock_tray_icons().empty(); }));
  x11->iconify(id);
  ASSERT_TRUE(hidden_with_icon()) << report(main());
  desktop_screenshot(QStringLiteral("desktop_tray_come_main_window_hidden.png"));
  ASSERT_NO_FATAL_FAILURE(click_tray_icon());
  ASSERT_TRUE(until([&] { return main().isVisible() && in_task_list() && whole(main()); })) << report(main());
}

// Maximised by the manager just as the collection window first shows, right after the
// start on a busy desktop: the main window stays maximised and whole, and un-maximised it
// has its own size back, whole on the screen. The collection window's first showing has
// the main window make room beside it; a move asked for while the manager maximises it
// would end the maximise and keep the screen's size. The collection window's exposure is
// held back until the program is told of the maximise, and told then.
TEST_F(ManagedDesktop, MaximisedAsTheCollectionWindowFirstShowsTheMainWindowStaysMaximisedAndComesBackWhole) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  startup = std::make_unique<gui::Startup>(options());
  ASSERT_TRUE(startup->startup_run()) << (box_texts().empty() ? "" : box_texts()[0]);
  // The collection window's exposure held back, and told as the main window's next change
  // of state reaches the main window, before its widget hears of that change. What ends
  // the main window's maximised state is counted.
  class HeldExposure final : public QObject {
   public:
    HeldExposure(QWindow* held, QWindow* main) : held_(held), main_(main) {
      QCoreApplication::instance()->installEventFilter(this);
    }
    bool armed = false;
    bool told = false;
    int maximise_ends = 0;

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (held_ == nullptr || main_ == nullptr) return false;
      if (watched == main_ && event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<const QWindowStateChangeEvent*>(event);
        if (change->oldState().testFlag(Qt::WindowMaximized) && !main_->windowStates().testFlag(Qt::WindowMaximized)) {
          ++maximise_ends;
        }
        if (armed && !told) {
          told = true;
          QExposeEvent exposure(QRegion(QRect(QPoint(), held_->size())));
          QCoreApplication::sendEvent(held_, &exposure);
        }
      }
      return !told && watched == held_ && event->type() == QEvent::Expose;
    }

   private:
    QPointer<QWindow> held_;
    QPointer<QWindow> main_;
  };
  ASSERT_NE(collect().windowHandle(), nullptr);
  ASSERT_NE(main().windowHandle(), nullptr);
  HeldExposure held(collect().windowHandle(), main().windowHandle());
  ASSERT_TRUE(process_until([&] { return main().windowHandle()->isExposed() && collect().windowHandle()->isExposed(); },
                            kWaitMs));
  ASSERT_TRUE(until([&] { return whole(main()); })) << report(main());
  const QSize opened = frame(main())->size();
  ASSERT_LT(opened.width(), area().width() - 100) << report(main());
  ASSERT_FALSE(held.told);

  held.armed = true;
  ASSERT_TRUE(manager_maximise(true)) << report(main());
  ASSERT_TRUE(held.told);
  EXPECT_EQ(held.maximise_ends, 0) << report(main());
  const auto filled = [&] {
    const std::optional<QRect> shown = frame(main());
    return main().isMaximized() && shown && shown->width() >= area().width() - 2 && area().contains(*shown);
  };
  EXPECT_TRUE(until(filled)) << report(main());
  ASSERT_TRUE(edge_ticks(3));
  EXPECT_TRUE(filled()) << report(main());
  EXPECT_EQ(held.maximise_ends, 0) << report(main());

  ASSERT_TRUE(manager_maximise(false)) << report(main());
  EXPECT_TRUE(until([&] {
    const std::optional<QRect> shown = frame(main());
    return shown && shown->size() == opened && whole(main());
  })) << "opened " << opened.width() << "x" << opened.height() << "; " << report(main());
  EXPECT_FALSE(main().isMaximized());
}

// A second copy of the program started while the first one's windows are on the screen:
// the window manager places its main window, flush with the screen's right edge (where
// openbox put it beside the first copy's windows), before the seller touched it. It stays
// whole there, also after the seller's pointer came over it and left it: edge hiding is for
// a window the seller dropped at an edge, as the seller then does with it.
TEST_F(ManagedDesktop, ASecondCopysMainWindowPlacedAtAnEdgeByTheManagerStaysWhole) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  start_program();
  ASSERT_TRUE(until([&] { return whole(main()) && whole(collect()); }))
      << "main: " << report(main()) << "; collect: " << report(collect());
  // Away from where the second copy's window goes: on the first copy's main window.
  const QPoint away = frame(main())->topLeft() + QPoint(40, 10);
  QCursor::setPos(away);

  const std::filesystem::path second_home = folder.path() / "second";
  ASSERT_TRUE(sandbox.write_program_folder(second_home));
  gui::StartupOptions o = options();
  o.program_folder = second_home;
  o.instance_folder = QString::fromStdString((folder.path() / "run-second").string());
  o.instance_name = QStringLiteral("tavrilo-e2e-test-second");
  auto second = std::make_unique<gui::Startup>(o);
  ASSERT_TRUE(second->startup_run()) << (box_texts().empty() ? "" : box_texts()[0]);
  gui::MainWindow& other = *second->main_window();
  QWidget* loading = other.findChild<QWidget*>(QStringLiteral("画板_加载数据"));
  ASSERT_NE(loading, nullptr);
  ASSERT_TRUE(process_until([&] { return !loading->isVisible(); }, kWaitMs));
  ASSERT_TRUE(other.shell_settings().edge_hide_on);
  ASSERT_TRUE(until([&] { return frame(other).has_value(); })) << report(other);
  const QSize size = frame(other)->size();
  const QPoint at_edge(area().right() + 1 - size.width(), frame(other)->top());
  // Where the manager placed it, flush with the right edge: asked of it directly when it
  // chose another place.
  for (int ask = 0; ask < kManagerWaitMs / 1000 && frame(other) && frame(other)->topLeft() != at_edge; ++ask) {
    x11->move(x11_id(other), at_edge);
    process_until([&] { return frame(other) && frame(other)->topLeft() == at_edge; }, 1000);
  }
  ASSERT_EQ(frame(other), std::optional<QRect>(QRect(at_edge, size))) << report(other);
  ASSERT_FALSE(QRect(at_edge, size).contains(away));
  const auto other_ticks = [&](int count) {
    QTimer* timer = other.edge_hiding().timer();
    if (!timer->isActive()) return false;
    int ticks = 0;
    const QMetaObject::Connection counting = QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });
    const bool passed = process_until([&] { return ticks >= count; }, kWaitMs);
    QObject::disconnect(counting);
    return passed;
  };
  ASSERT_TRUE(other_ticks(5));
  EXPECT_EQ(frame(other), std::optional<QRect>(QRect(at_edge, size))) << report(other);
  // The seller looks at it and goes back to the first copy.
  QCursor::setPos(QRect(at_edge, size).center());
  ASSERT_TRUE(other_ticks(3));
  QCursor::setPos(away);
  ASSERT_TRUE(other_ticks(5));
  EXPECT_EQ(frame(other), std::optional<QRect>(QRect(at_edge, size))) << report(other);
  EXPECT_TRUE(whole(other)) << report(other);
  desktop_screenshot(QStringLiteral("desktop_second_copy_at_the_right_edge.png"));

  // Dropped there by the seller (dragged a little down along the edge), it slides out once
  // the pointer leaves it.
  const QPoint dropped = at_edge + QPoint(0, 20);
  QCursor::setPos(dropped + QPoint(size.width() / 2, 5));
  for (int ask = 0; ask < kManagerWaitMs / 1000 && frame(other) && frame(other)->topLeft() != dropped; ++ask) {
    x11->move(x11_id(other), dropped);
    process_until([&] { return frame(other) && frame(other)->topLeft() == dropped; }, 1000);
  }
  ASSERT_EQ(frame(other), std::optional<QRect>(QRect(dropped, size))) << report(other);
  ASSERT_TRUE(until([&] { return other.frameGeometry().topLeft() == dropped; })) << report(other);
  QCursor::setPos(away);
  EXPECT_TRUE(until([&] {
    const std::optional<ManagerView> view = manager_view(other);
    return view && view->frame.left() > at_edge.x();
  })) << report(other);

  if (second->collect_window()) second->collect_window()->stop_worker();
  second.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Placed beside the main window whatever size the seller gave it: where the screen has no
// room beside it, the collection window opens whole in front of it, clear of its toolbar
// and of the tray in the screen's corner.
TEST_F(ManagedDesktop, TheCollectionWindowOpensWholeBesideAnEnlargedMainWindow) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  const QRect tray = x11->add_tray();
  ASSERT_TRUE(tray.isValid());
  for (const QSize size : {QSize(1300, 820), QSize(1500, 950)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    ASSERT_TRUE(app::Settings(platform::gbk_name(home)).set_main_window_size({size.width(), size.height(), false}));
    // The seller's pointer over the middle of the screen, where the main window opens: a
    // window that the manager puts at the screen's edge does not slide out of sight.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
    start_program();
    ASSERT_TRUE(until([&] { return whole(main()) && whole(collect()); }))
        << "main: " << report(main()) << "; collect: " << report(collect());
    const QRect collect_frame = *frame(collect());
    const QPoint title_bar(collect_frame.center().x(), collect_frame.top() + 5);
    const QLineEdit* address = child<QLineEdit>(&collect(), u"编辑框_商品网址_单个");
    const QPoint address_centre = address->mapToGlobal(address->rect().center());
    EXPECT_TRUE(until([&] {
      return on_top_at(title_bar, {&main(), &collect()}) == &collect() &&
             on_top_at(address_centre, {&main(), &collect()}) == &collect();
    })) << "main: " << report(main()) << "; collect: " << report(collect());
    auto* toolbar = main().findChild<QToolBar*>(QStringLiteral("工具条_顶部"));
    const QRect bar(toolbar->mapToGlobal(QPoint(0, 0)), toolbar->size());
    EXPECT_FALSE(collect_frame.intersects(bar)) << report(collect());
    EXPECT_FALSE(collect_frame.intersects(tray)) << report(collect()) << "; tray " << text_of(tray);
    desktop_screenshot(QStringLiteral("desktop_collection_window_beside_%1x%2.png").arg(size.width()).arg(size.height()));
    main().end_process = [](int) {};
    main().close();
    startup.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// A real link pasted with its tracking parameters (170 characters) into 单个商品: its
// collection fails and the hint label names the whole address. The main window keeps its
// width, so its title bar's buttons and the toolbar stay on the screen, Config.ini keeps
// the size it had for the next start, and the collection window keeps its width too; the
// hint shows cut, and whole in its tip under the seller's pointer.
TEST_F(ManagedDesktop, ALongHintLeavesTheMainWindowsWidthAndItsKeptSizeAsTheyWere) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  QCursor::setPos(QGuiApplication::primaryScreen()->geometry().center());
  start_program();
  ASSERT_TRUE(until([&] { return whole(main()) && whole(collect()); }))
      << "main: " << report(main()) << "; collect: " << report(collect());
  const QRect main_before = *frame(main());
  const QRect collect_before = *frame(collect());
  const std::optional<app::WindowSize> kept_before = app::Settings(platform::gbk_name(home)).main_window_size();

  std::string address = "https://item.taobao.com/item.htm?id=699999999999&spm=a230r.1.14.20.5f7a3b1dQxLhZk&ns=1"
                        "&abbucket=11&scm=1007.40986.275655.0&pvid=4f2c9a1e-7d3b-4c61-9e0a-";
  address.resize(170, '7');
  QLineEdit* single = child<QLineEdit>(&collect(), u"编辑框_商品网址_单个");
  ASSERT_NE(single, nullptr);
  single->setFocus();
  QTest::keyClicks(single, QString::fromStdString(address));
  click(&collect(), u"按钮_采集商品");
  auto* hint = child<QLabel>(&main(), u"标签_小提示");
  ASSERT_NE(hint, nullptr);
  const QString failure = gui::from_gbk(std::string(collect::kCollectFailed) + "：" + address);
  ASSERT_TRUE(process_until([&] { return !collect().worker_running() && hint->text() == failure; }, kWaitMs))
      << gui::to_gbk(hint->text());
  // What the window would have grown to, the manager and the size's save had time for.
  process_until([] { return false; }, 1500);
  EXPECT_TRUE(until([&] {
    const std::optional<QRect> shown = frame(main());
    return shown && shown->width() == main_before.width() && whole(main());
  })) << report(main()) << "; before " << text_of(main_before);
  EXPECT_TRUE(until([&] { return frame(collect()) && frame(collect())->width() == collect_before.width(); }))
      << report(collect()) << "; before " << text_of(collect_before);
  EXPECT_GT(hint->fontMetrics().horizontalAdvance(failure), hint->width()) << "the hint is longer than its room";
  desktop_screenshot(QStringLiteral("desktop_long_hint.png"));

  // The tip under the pointer, which rests on the hint and moves a pixel now and then.
  const QPoint centre = hint->mapToGlobal(hint->rect().center());
  QToolTip::hideText();
  const auto tip_shown = [&] { return QToolTip::isVisible() && QToolTip::text() == failure; };
  QDeadlineTimer deadline(kManagerWaitMs);
  for (int step = 0; !tip_shown() && !deadline.hasExpired(); ++step) {
    EXPECT_TRUE(x11->point_at(centre + QPoint(step % 2, 0)));
    QDeadlineTimer rest(1500);
    while (!rest.hasExpired() && !tip_shown()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_TRUE(tip_shown()) << "tip " << readable(gui::to_gbk(QToolTip::text()));
  desktop_screenshot(QStringLiteral("desktop_long_hint_tip.png"));

  close_program();
  EXPECT_EQ(app::Settings(platform::gbk_name(home)).main_window_size(), kept_before);
}

// The two sample addresses of one title (a wholesale market's page and the Taobao page it
// leads to: one item) published together: the second is held, the shop holding the listing
// the first made of the item, and its status is longer than its column in both lists. The seller reads it
// whole as the tip of its cell under the pointer, in the publishing window and in the main
// list (also while the collection window beside it has the keyboard), and in the publishing
// log, which has a line for each held row.
TEST_F(ManagedDesktop, AHeldRowsStatusIsReadWholeInTheTipsOfBothListsAndInTheLog) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  std::map<std::string, std::vector<std::string>> by_title;
  for (const SampleItem& item : sandbox.sample_items()) by_title[item.title].push_back(item.address);
  addresses.clear();
  for (const auto& [title, found] : by_title) {
    if (found.size() >= 2 && addresses.empty()) addresses = {found[0], found[1]};
  }
  ASSERT_EQ(addresses.size(), 2u) << "the sandbox has two items of one title";
  start_program();
  ASSERT_NO_FATAL_FAILURE(collect_both());
  select_all_rows();
  ASSERT_NO_FATAL_FAILURE(publish_rows(2, false));
  const std::vector<std::string> statuses = publish_statuses();
  ASSERT_EQ(statuses.size(), 2u);
  const std::string held = statuses[1];
  ASSERT_TRUE(held.starts_with(market::kPublishSentFromFolder)) << publish_report();
  const QString held_text = gui::from_gbk(held);

  // The seller's pointer comes to rest on a cell from beside it: the tip shown there is the
  // whole status. A hand is never quite still: while no tip shows, the pointer moves a pixel
  // now and then within the cell (a move the desktop drops, or a tip put away as the keyboard
  // moved, would otherwise leave it waiting for nothing).
  const auto tip_over = [&](QAbstractItemView& view, const QModelIndex& cell) {
    const QRect rect = view.visualRect(cell);
    EXPECT_GT(view.fontMetrics().horizontalAdvance(held_text), rect.width()) << "the column shows the whole status";
    QToolTip::hideText();
    const QPoint centre = view.viewport()->mapToGlobal(rect.center());
    EXPECT_TRUE(x11->point_at(centre - QPoint(rect.width() / 4, 0)));
    const auto tip_shown = [&] { return QToolTip::isVisible() && QToolTip::text() == held_text; };
    QDeadlineTimer deadline(kManagerWaitMs);
    for (int step = 0; !tip_shown(); ++step) {
      if (deadline.hasExpired()) return "tip " + readable(gui::to_gbk(QToolTip::text()));
      EXPECT_TRUE(x11->point_at(centre + QPoint(step % 2, 0)));
      QDeadlineTimer rest(1500);
      while (!rest.hasExpired() && !tip_shown()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return std::string();
  };

  QTreeWidget* list = child<QTreeWidget>(publish(), u"超级列表框_迷你商品列表");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tip_over(*list, list->model()->index(1, 2)), "");
  desktop_screenshot(QStringLiteral("desktop_held_row_tip_publishing.png"));
  const QString log = child<QPlainTextEdit>(publish(), u"编辑框_发布日志")->toPlainText();
  EXPECT_TRUE(log.contains(gui::from_gbk("第2个商品：" + held))) << publish_report();

  // Closed with its title bar's button; 显示 brings the main window back, and the seller
  // clicks into the collection window, which keeps the keyboard.
  x11->close(x11_id(*publish()));
  ASSERT_TRUE(until([&] { return !startup->publish_windows()->window_open() && whole(collect()); }))
      << report(collect());
  const QPushButton* show = child<QPushButton>(&collect(), u"按钮_显示采集窗口");
  ASSERT_TRUE(x11->click(show->mapToGlobal(show->rect().center()))) << "the X server has no test extension";
  ASSERT_TRUE(until([&] { return main().isVisible() && whole(main()) && whole(collect()); }))
      << "main: " << report(main()) << "; collect: " << report(collect());
  const QWidget* log_box = child<QWidget>(&collect(), u"编辑框_采集日志");
  ASSERT_NE(log_box, nullptr);
  ASSERT_TRUE(x11->click(log_box->mapToGlobal(log_box->rect().center())));
  // The program has heard of it too: a tip is put away as the keyboard moves.
  ASSERT_TRUE(until([&] {
    return x11->active_window() == x11_id(collect()) && QApplication::activeWindow() == &collect() &&
           QApplication::focusWidget() == log_box;
  })) << std::hex << "active " << x11->active_window();
  EXPECT_EQ(main_status(1), held);
  gui::ItemListView& view = editor().list_view();
  EXPECT_EQ(tip_over(view, view.model()->index(1, 1)), "");
  desktop_screenshot(QStringLiteral("desktop_held_row_tip_main_list.png"));
}

// After 发布商品, which minimises the main window (into the tray where the seller has it go
// there) and hides the collection window until the publishing window closes, 显示 in the
// collection window brings the main window back where it stood and as it was, and the
// collection window stays where it stood: moved by the seller, maximised, slid out at the
// screen's left edge, in the tray.
TEST_F(ManagedDesktop, ShowBringsTheMainWindowBackWhereItStoodAndTheCollectionWindowStays) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  enum class Place { moved, maximised, left_edge };
  struct Case {
    const char* name;
    bool tray;  // minimised into the tray
    Place place;
  };
  const Case cases[] = {
      {"moved, minimised", false, Place::moved},
      {"maximised, minimised", false, Place::maximised},
      {"moved, in the tray", true, Place::moved},
      {"slid out at the left edge, in the tray", true, Place::left_edge},
  };
  bool tray_started = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!startup || c.tray != tray_started) {
      if (startup) close_program();
      if (c.tray) {
        ASSERT_NO_FATAL_FAILURE(start_program_with_tray());
      } else {
        start_program();
      }
      tray_started = c.tray;
      if (store().count(items::StoreList::Items) == 0) {
        ASSERT_NO_FATAL_FAILURE(collect_one());
      }
      ASSERT_TRUE(until([&] { return whole(main()) && whole(collect()); }))
          << "main: " << report(main()) << "; collect: " << report(collect());
    }
    const QRect screen = area();
    const QSize normal_frame = frame(main())->size();
    QCursor::setPos(frame(main())->center());
    switch (c.place) {
      case Place::moved: ASSERT_NO_FATAL_FAILURE(drop_at(screen.topLeft() + QPoint(61, 43))); break;
      case Place::maximised: ASSERT_TRUE(manager_maximise(true)) << report(main()); break;
      case Place::left_edge: {
        ASSERT_NO_FATAL_FAILURE(drop_at({screen.left(), screen.top() + 150}));
        QCursor::setPos(screen.right() - 20, screen.center().y());
        ASSERT_TRUE(until([&] { return frame(main()) && !screen.contains(*frame(main())); })) << report(main());
        break;
      }
    }
    // Where the seller left the windows: the main window at an edge as it stands whole there.
    ASSERT_TRUE(until([&] { return frame(main()) && whole(collect()); })) << report(main());
    QRect main_before = *frame(main());
    if (c.place == Place::left_edge) main_before.moveLeft(screen.left());
    const QRect collect_before = *frame(collect());
    const bool maximised = main().isMaximized();

    select_all_rows();
    toolbar_click(u"发布商品");
    ASSERT_NE(publish(), nullptr) << (box_texts().empty() ? "" : box_texts().back());
    ASSERT_TRUE(until([&] {
      return (c.tray ? !main().isVisible() : main().isMinimized()) && !collect().isVisible() && whole(*publish());
    })) << "main: " << report(main()) << "; publishing: " << report(*publish());
    x11->close(x11_id(*publish()));
    ASSERT_TRUE(until([&] { return !startup->publish_windows()->window_open() && whole(collect()); }))
        << report(collect());

    const QPushButton* show = child<QPushButton>(&collect(), u"按钮_显示采集窗口");
    const QPoint show_centre = show->mapToGlobal(show->rect().center());
    ASSERT_TRUE(x11->click(show_centre)) << "the X server has no test extension";
    EXPECT_TRUE(until([&] {
      return main().isVisible() && !main().isMinimized() && frame(main()) == std::optional<QRect>(main_before);
    })) << "before " << text_of(main_before) << "; " << report(main());
    EXPECT_EQ(main().isMaximized(), maximised);
    // And they stay there while edge hiding looks at them, the pointer on 显示, which stays
    // in front, over the main window where they overlap.
    ASSERT_TRUE(edge_ticks(3));
    EXPECT_EQ(frame(main()), std::optional<QRect>(main_before)) << report(main());
    EXPECT_EQ(frame(collect()), std::optional<QRect>(collect_before))
        << "before " << text_of(collect_before) << "; " << report(collect());
    EXPECT_TRUE(until([&] { return on_top_at(show_centre, {&main(), &collect()}) == &collect(); }))
        << "main: " << report(main()) << "; collect: " << report(collect());
    desktop_screenshot(QStringLiteral("desktop_shown_again_%1.png")
                           .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))
                                    .remove(QLatin1Char(','))));
    if (c.place == Place::maximised) {
      ASSERT_TRUE(manager_maximise(false)) << report(main());
      // Its own size back, and kept for the next start, before the program closes.
      ASSERT_TRUE(until([&] {
        const auto* saving = main().findChild<QTimer*>(QStringLiteral("时钟_保存窗口大小"));
        return frame(main()) && frame(main())->size() == normal_frame && saving && !saving->isActive();
      })) << report(main());
    }
  }
}

// The ends a seller's desktop asks for while a modal window is open over the main window:
// its title bar's close button (the window manager's close request, as a logout also sends
// it to every window), and SIGTERM.
enum class DesktopEnd { close_button, sigterm };

class EndOnADesktop : public ManagedDesktop, public ::testing::WithParamInterface<DesktopEnd> {
 protected:
  std::size_t count_priced(std::string_view price) {
    std::size_t count = 0;
    for (const std::string& record : store().items()) {
      if (items::item_record_split(record)[6] == price) ++count;
    }
    return count;
  }
};

// Notes the moment a window is hidden.
class OnHide final : public QObject {
 public:
  OnHide(QWidget* window, std::function<void()> then) : then_(std::move(then)) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide && then_) then_();
    return false;
  }

 private:
  std::function<void()> then_;
};

// A batch edit of every price of a big list, and while it runs the seller opens 其他设置
// from the toolbar (a modal window over the main window; the batch waits for it) and then
// closes the main window with its title bar's button, or the system sends SIGTERM: the
// windows leave the screen at once, the batch goes on to its last row, and the program
// ends with every row edited in its last backup. Qt drops a window manager's close request
// for a window that a modal one blocks: without the program taking it, the windows stay
// and the program runs on.
TEST_P(EndOnADesktop, DuringABatchEditUnderAModalWindowHidesTheWindowsAtOnceAndEndsWithTheListWhole) {
  if (!managed()) GTEST_SKIP() << "needs an X display with a window manager (tools/with-window-manager.sh)";
  ASSERT_TRUE(sandbox.ok()) << sandbox.problem();
  ASSERT_TRUE(written);
  // Some eighty turns of the batch.
  constexpr std::size_t kRows = 20000;
  manual_clock = true;
  std::vector<std::string> list;
  list.reserve(kRows);
  for (std::size_t i = 0; i < kRows; ++i) list.push_back(priced_record("连衣裙" + std::to_string(i), "100"));
  write_earlier_backup(items::BackupKind::LastData, list);
  set(app::keys::kAutoImportLastBackup.key, "1");
  start_program();
  ASSERT_TRUE(process_until([&] { return editor().list_model().rowCount() == static_cast<int>(kRows); }, kWaitMs));
  ASSERT_TRUE(until([&] { return whole(main()); })) << report(main());

  select_all_rows();
  list_menu(u"价格");
  QWidget* batch = startup->batch_edit_windows()->window();
  ASSERT_NE(batch, nullptr);
  QTest::mouseClick(child<QRadioButton>(batch, u"单选框_新的价格"), Qt::LeftButton);
  QLineEdit* price = child<QLineEdit>(batch, u"编辑框_新价格");
  ASSERT_NE(price, nullptr);
  price->setFocus();
  QTest::keyClicks(price, QStringLiteral("88"));
  QPushButton* apply = child<QPushButton>(batch, u"按钮_批量编辑");
  ASSERT_NE(apply, nullptr);

  std::vector<int> ended;
  std::optional<std::size_t> edited_at_end;
  main().end_process = [&](int code) {
    ended.push_back(code);
    edited_at_end = count_priced("88");
  };
  std::optional<std::size_t> edited_at_hide;
  std::vector<QString> shown_at_hide;
  const OnHide hide_noted(&main(), [&] {
    if (edited_at_hide) return;
    edited_at_hide = count_priced("88");
  });

  // The seller's and the system's steps, among the events the batch lets run.
  enum class Step { batch_running, settings_opening, end_asked, done } step = Step::batch_running;
  std::optional<std::size_t> edited_at_ask;
  QDeadlineTimer gone_by;
  bool gave_up = false;
  QTimer steps;
  QObject::connect(&steps, &QTimer::timeout, [&] {
    switch (step) {
      case Step::batch_running:
        if (apply->isEnabled()) return;
        step = Step::settings_opening;
        // Posted: the click opens the modal window, whose own event loop the batch waits in.
        QMetaObject::invokeMethod(&main(), [&] { toolbar_click(u"其他设置"); }, Qt::QueuedConnection);
        return;
      case Step::settings_opening: {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QStringLiteral("窗口_其他设置") || !modal->windowHandle() ||
            !modal->windowHandle()->isExposed()) {
          return;
        }
        step = Step::end_asked;
        edited_at_ask = count_priced("88");
        gone_by = QDeadlineTimer(kManagerWaitMs);
        if (GetParam() == DesktopEnd::close_button) {
          x11->close(x11_id(main()));
        } else {
          ::kill(::getpid(), SIGTERM);
        }
        return;
      }
      case Step::end_asked:
        if (!main().isVisible()) {
          step = Step::done;
          for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) shown_at_hide.push_back(window->objectName());
          }
        } else if (gone_by.hasExpired()) {
          // The end was lost: the seller closes the modal window, and the batch goes on.
          gave_up = true;
          step = Step::done;
          if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
        return;
      case Step::done:
        return;
    }
  });
  steps.start(5);
  QTest::mouseClick(apply, Qt::LeftButton);
  EXPECT_FALSE(gave_up) << "the windows stayed on the screen after the end was asked for";
  ASSERT_TRUE(process_until([&] { return !ended.empty() || gave_up; }, kWaitMs));
  steps.stop();

  ASSERT_TRUE(edited_at_ask.has_value());
  EXPECT_GT(*edited_at_ask, 0u);
  EXPECT_LT(*edited_at_ask, kRows) << "the end was asked for after the batch";
  ASSERT_TRUE(edited_at_hide.has_value());
  EXPECT_LT(*edited_at_hide, kRows) << "the windows went only once the batch was done";
  EXPECT_TRUE(shown_at_hide.empty()) << shown_at_hide.front().toStdString() << " stayed on the screen";
  const std::optional<ManagerView> view = manager_view(main());
  EXPECT_TRUE(view && !view->viewable) << report(main());
  EXPECT_EQ(ended, std::vector<int>{0});
  EXPECT_EQ(edited_at_end, kRows);
  const std::vector<std::string> saved = file_records(backup_file(items::BackupKind::LastData));
  EXPECT_EQ(saved.size(), kRows);
  std::size_t saved_priced = 0;
  for (const std::string& record : saved) {
    if (items::item_record_split(record)[6] == "88") ++saved_priced;
  }
  EXPECT_EQ(saved_priced, kRows);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndOnADesktop, ::testing::Values(DesktopEnd::close_button, DesktopEnd::sigterm),
                         [](const ::testing::TestParamInfo<DesktopEnd>& info) {
                           return std::string(info.param == DesktopEnd::close_button ? "CloseButton" : "Sigterm");
                         });

}  // namespace
}  // namespace tavrilo::sandbox
