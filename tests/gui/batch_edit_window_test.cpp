// 窗口_批量编辑商品: the layout of each kind, edits typed into the boxes applied to the
// selected rows of an ItemStore after a backup, the refusals that change nothing, the
// rounding boxes, 清空重选, and a window replaced while its batch is still running.

#include "gui/items/batch_edit_window.h"

#include "gui/qt_text.h"
#include "gui_fixture.h"
#include "items/backup.h"
#include "items/item_record.h"
#include "platform/paths.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

namespace tavrilo::gui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The indexes given to test::item_line are one less than the numbers field() takes: the title set
// at 2 is read as field 3, the price at 6 as field 7 and the code at 8 as field 9, which is what
// the cases below check.
std::string record(std::string_view title, std::string_view price = "100", std::string_view code = "@@@") {
  return test::item_line({{2, title}, {6, price}, {8, code}});
}

// Each test starts with four rows in the item list, a backup service writing under a temporary
// folder with a manual clock, and one host whose windows are children of main_window.
class BatchEditWindowTest : public ::testing::Test {
 public:
  // The backup service is built before the host because services() hands the host a reference to
  // *backups. collect_window is shown first so that the layout test can check that opening a
  // window hides it.
  BatchEditWindowTest() {
    items::BackupServiceOptions options;
    options.program_folder = folder.path();
    options.clock = &clock;
    backups = std::make_unique<items::BackupService>(store, std::move(options));
    for (const char* title : {"连衣裙", "半身裙", "T恤", "外套"}) store.append(items::StoreList::Items, record(title));
    collect_window.show();
    host = std::make_unique<BatchEditWindowHost>(services(), &main_window);
  }
  // The host goes first, then queued deferred deletes are run, so that windows released with
  // deleteLater are destroyed while the store and the backup service still exist.
  ~BatchEditWindowTest() override {
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // selected_rows reads selection only when it is called, so a case may fill the boxes first and
  // set the selection just before apply.
  BatchEditWindowServices services() {
    BatchEditWindowServices s{store, *backups, {}, {}, {}, {}};
    s.selected_rows = [this] { return selection; };
    // Whatever the window asks for, the editor answers with the same item code and freight
    // template. The "other fields" case expects HH-9 in field 9 and 175 in field 26.
    s.editor_values = [this](items::BatchOtherFields& fields) {
      fields.编辑框_商品货号 = "HH-9";
      fields.freight_template_id = "175";
    };
    s.list_redraw = [this] { ++redraws; };
    s.collect_window = [this] { return &collect_window; };
    return s;
  }

  // Each call replaces the host's current window; the pointer returned is the new one.
  BatchEditWindow* open(int kind) {
    host->open(kind);
    return host->window();
  }
  template <class T>
  T* control(const char16_t* name) {
    T* found = host->window()->findChild<T*>(QString::fromUtf16(name));
    EXPECT_NE(found, nullptr) << to_gbk(QString::fromUtf16(name));
    return found;
  }
  // setText is not checked by the box's validator, unlike the key clicks in the layout test, so
  // this sets exactly the given text.
  void type(const char16_t* box, const char* gbk) {
    control<QLineEdit>(box)->setText(from_gbk(gbk));
  }
  void tick(const char16_t* box) { control<QAbstractButton>(box)->click(); }
  // The click goes through QTest as a mouse press and release on the button, as the seller's click
  // would.
  void apply() { QTest::mouseClick(control<QPushButton>(u"按钮_批量编辑"), Qt::LeftButton); }

  // n is the 1-based field number of the row's record after item_record_split.
  std::string field(std::size_t row, int n) {
    return items::item_record_split(*store.record(items::StoreList::Items, row))[static_cast<std::size_t>(n) - 1];
  }
  std::vector<std::string> column(int n) {
    std::vector<std::string> out;
    for (std::size_t row = 0; row < store.count(items::StoreList::Items); ++row) out.push_back(field(row, n));
    return out;
  }
  // The before-edit backup is written on the backup worker: looked for once it is done.
  bool backup_written() const {
    // The worker must be idle before the folder is read, or a backup still being written would not
    // yet be found.
    backups->wait_idle();
    const auto data = backups->backup_folder();
    if (!std::filesystem::exists(data)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      if (platform::gbk_name(entry.path().filename()).find("批量编辑前数据") != std::string::npos) return true;
    }
    return false;
  }
  // These are the texts of the message boxes the hooks captured. A successful edit must leave this
  // list empty.
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : hooks.boxes.asked()) texts.push_back(box.text);
    return texts;
  }

  // hooks is declared first, so it is built before every other member and destroyed after all of
  // them.
  test::ScopedUiHooks hooks;
  tavrilo::test::TempFolder folder;
  platform::ManualClock clock;
  items::ItemStore store;
  std::unique_ptr<items::BackupService> backups;
  std::vector<std::size_t> selection;
  int redraws = 0;
  QWidget main_window;
  QWidget collect_window;
  std::unique_ptr<BatchEditWindowHost> host;
};

TEST_F(BatchEditWindowTest, EachKindShowsItsGroupAndCaption) {
  struct Case {
    int kind;
    const char16_t* caption;
    const char16_t* group;
    int group_height;
  };
  const Case cases[] = {
      {0, u"批量编辑商品-标题", u"分组框_标题类", 138},   {1, u"批量编辑商品-副标题", u"分组框_标题类", 138},
      {2, u"批量编辑商品-商品描述", u"分组框_标题类", 138}, {3, u"批量编辑商品-价格", u"分组框_价格类", 92},
      {4, u"批量编辑商品-库存", u"分组框_价格类", 92},     {6, u"批量编辑商品-货号", u"分组框_价格类", 92},
      {5, u"批量编辑商品-其他", u"分组框_其他", 77},
  };
  // All kinds are opened in turn through the same host, and each open replaces the window before
  // it.
  for (const Case& c : cases) {
    BatchEditWindow* window = open(c.kind);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(window->objectName(), QStringLiteral("窗口_批量编辑商品"));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf16(c.caption));
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->price_rounding(), 0);
    for (const char16_t* group : {u"分组框_标题类", u"分组框_价格类", u"分组框_其他"}) {
      EXPECT_EQ(control<QGroupBox>(group)->isVisibleTo(window), group == std::u16string_view(c.group));
    }
    EXPECT_EQ(control<QGroupBox>(c.group)->title(), window->windowTitle().section(QLatin1Char('-'), 1));
    // The height is the group height plus 112. For example, the title kinds give 138 + 112 = 250
    // and the price kinds 92 + 112 = 204.
    EXPECT_EQ(window->height(), c.group_height + 56 + 56);
    // The button sits 18 px below the group. For example, 92 + 18 = 110 for the price kinds.
    EXPECT_EQ(control<QPushButton>(u"按钮_显示主界面")->y(), c.group_height + 18);
    // Kind 6 reuses the price group with other radio captions, a single combo entry, and the
    // initial value box and label in place of the rounding panel.
    const bool item_code = c.kind == 6;
    EXPECT_EQ(control<QRadioButton>(u"单选框_新的价格")->text(), item_code ? u"统一货号" : u"新的数值");
    EXPECT_EQ(control<QRadioButton>(u"单选框_新的公式")->text(), item_code ? u"货号递增" : u"新的公式");
    EXPECT_EQ(control<QComboBox>(u"组合框_加减")->count(), item_code ? 1 : 4);
    auto* price_group = control<QGroupBox>(u"分组框_价格类");
    EXPECT_EQ(control<QWidget>(u"画板_价格四舍五入")->isVisibleTo(price_group), !item_code);
    EXPECT_EQ(control<QLineEdit>(u"编辑框_初始值")->isVisibleTo(price_group), item_code);
    EXPECT_EQ(control<QLabel>(u"标签_初始值")->isVisibleTo(price_group), item_code);
    // A price or a stock takes digits and a point; an item code any text.
    auto* new_price = control<QLineEdit>(u"编辑框_新价格");
    new_price->clear();
    QTest::keyClicks(new_price, QStringLiteral("A1.5"));
    // Key clicks pass through the box's validator. For kinds 3 and 4 the "A" is refused and "1.5"
    // is left; the other kinds keep every key.
    EXPECT_EQ(new_price->text(), (c.kind == 3 || c.kind == 4) ? QStringLiteral("1.5") : QStringLiteral("A1.5"));
  }
  EXPECT_FALSE(collect_window.isVisible());
  // Each pick replaced the window before it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Only the window from the last pick is still a child of main_window.
  EXPECT_EQ(main_window.findChildren<BatchEditWindow*>().size(), 1);
}

TEST_F(BatchEditWindowTest, TypedEditsChangeTheSelectedRowsAfterABackup) {
  struct Case {
    const char* name;
    int kind;
    std::function<void(BatchEditWindowTest&)> fill;
    std::vector<std::size_t> selection;
    int field;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"title prefix and suffix, spaces removed",
       0,
       [](BatchEditWindowTest& t) {
         t.tick(u"选择框_前缀");
         t.type(u"编辑框_前缀", "新 款");
         t.tick(u"选择框_后缀");
         t.type(u"编辑框_后缀", "包邮");
       },
       {0, 2},
       3,
       {"新款连衣裙包邮", "半身裙", "新款T恤包邮", "外套"}},
      {"title find and replace",
       0,
       [](BatchEditWindowTest& t) {
         t.tick(u"单选框_替换");
         t.type(u"编辑框_查找内容", "裙");
         t.type(u"编辑框_替换内容", "装");
       },
       {0, 1},
       3,
       {"连衣装", "半身装", "T恤", "外套"}},
      {"price times 1.1 to the jiao",
       3,
       [](BatchEditWindowTest& t) {
         t.tick(u"单选框_新的公式");
         t.control<QComboBox>(u"组合框_加减")->setCurrentIndex(2);
         t.type(u"编辑框_加价值", "1.115");
         t.tick(u"选择框_批量编辑价格_四舍五入到角");
       },
       {1, 3},
       7,
       {"100", "111.5", "100", "111.5"}},
      {"price minus more than it is keeps the price",
       3,
       [](BatchEditWindowTest& t) {
         t.tick(u"单选框_新的公式");
         t.control<QComboBox>(u"组合框_加减")->setCurrentIndex(1);
         t.type(u"编辑框_加价值", "200");
       },
       {0},
       7,
       {"100", "100", "100", "100"}},
      {"item codes counted within the selection",
       6,
       [](BatchEditWindowTest& t) {
         t.tick(u"单选框_新的公式");
         t.type(u"编辑框_加价值", "0");
         t.type(u"编辑框_初始值", "A009");
       },
       {3, 1},
       9,
       {"@@@", "A009", "@@@", "A0010"}},
      {"other fields from the editor",
       5,
       [](BatchEditWindowTest& t) {
         t.tick(u"选择框_商品货号");
         t.tick(u"选择框_运费模板");
       },
       {2},
       9,
       {"@@@", "@@@", "HH-9", "@@@"}},
  };
  // Each case rebuilds the same four rows and resets redraws, so every apply must redraw the list
  // exactly once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.clear(items::StoreList::Items);
    for (const char* title : {"连衣裙", "半身裙", "T恤", "外套"}) store.append(items::StoreList::Items, record(title));
    redraws = 0;
    open(c.kind);
    c.fill(*this);
    selection = c.selection;
    apply();
    EXPECT_EQ(column(c.field), c.expected);
    EXPECT_THAT(box_texts(), IsEmpty());
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(to_gbk(control<QPushButton>(u"按钮_批量编辑")->text()), "批量编辑");
    EXPECT_TRUE(control<QPushButton>(u"按钮_批量编辑")->isEnabled());
  }
  // Only the last case has the editor's freight template written, into row 2, the one it selected.
  EXPECT_EQ(field(2, 26), "175");
  EXPECT_TRUE(backup_written());
}

TEST_F(BatchEditWindowTest, RefusalsShowTheirMessageAndChangeNothing) {
  struct Case {
    const char* name;
    int kind;
    std::function<void(BatchEditWindowTest&)> fill;
    std::vector<std::size_t> selection;
    std::string message;
  };
  // prefix is a valid fill, so the last two cases are refused only for their selection.
  const auto prefix = [](BatchEditWindowTest& t) {
    t.tick(u"选择框_前缀");
    t.type(u"编辑框_前缀", "新款");
  };
  const Case cases[] = {
      {"adding without a side", 0, [](BatchEditWindowTest&) {}, {0}, "请选择增加前缀、后缀"},
      {"a prefix of blanks", 1,
       [](BatchEditWindowTest& t) {
         t.tick(u"选择框_前缀");
         t.type(u"编辑框_前缀", "  ");
       },
       {0}, "请填写前缀内容"},
      {"replace all with nothing", 0, [](BatchEditWindowTest& t) { t.tick(u"单选框_全部替换"); }, {0},
       "请填写全部替换内容"},
      {"no new price", 3, [](BatchEditWindowTest&) {}, {0}, "请填写新的价格"},
      {"item codes without a start", 6,
       [](BatchEditWindowTest& t) {
         t.tick(u"单选框_新的公式");
         t.type(u"编辑框_加价值", "1");
       },
       {0}, "请填写初始货号"},
      {"nothing selected", 0, prefix, {}, "亲，请选择批量编辑的商品"},
      {"more selected than the list holds", 0, prefix, {0, 1, 2, 3, 4}, "选择的商品数据有误，请重新打开软件再试"},
  };
  // This snapshot is compared after every case: a refusal must leave all rows as they were.
  const std::vector<std::string> before = store.items().to_vector();
  std::size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.kind);
    c.fill(*this);
    selection = c.selection;
    apply();
    // Each refused apply adds exactly one box, and asked keeps the running count across cases.
    ASSERT_EQ(hooks.boxes.count(), asked + 1);
    const platform::MessageBoxRequest box = hooks.boxes.asked()[asked++];
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.title, "提示");
    EXPECT_EQ(box.style, 4144);
    EXPECT_EQ(to_gbk(control<QPushButton>(u"按钮_批量编辑")->text()), "批量编辑");
    EXPECT_TRUE(control<QPushButton>(u"按钮_批量编辑")->isEnabled());
  }
  // Because no case changed anything, there was no redraw and no before-edit backup file.
  EXPECT_EQ(store.items().to_vector(), before);
  EXPECT_EQ(redraws, 0);
  EXPECT_FALSE(backup_written());
}

TEST_F(BatchEditWindowTest, RoundingBoxesExcludeEachOtherAndClearKeepsTheFreightBox) {
  BatchEditWindow* window = open(3);
  auto* jiao = control<QCheckBox>(u"选择框_批量编辑价格_四舍五入到角");
  auto* yuan = control<QCheckBox>(u"选择框_批量编辑价格_四舍五入到元");
  // The jiao box alone gives 2. The yuan box then gives 1 and unchecks jiao, and a second click on
  // yuan leaves neither box checked, which gives 0.
  jiao->click();
  EXPECT_EQ(window->price_rounding(), 2);
  yuan->click();
  EXPECT_EQ(window->price_rounding(), 1);
  EXPECT_FALSE(jiao->isChecked());
  yuan->click();
  EXPECT_EQ(window->price_rounding(), 0);
  EXPECT_FALSE(jiao->isChecked() || yuan->isChecked());

  window = open(5);
  for (const char16_t* name : {u"选择框_商品分类", u"选择框_商品标签", u"选择框_运费模板"}) tick(name);
  type(u"编辑框_新价格", "12");
  tick(u"单选框_新的公式");
  // 按钮_清空重选 is clicked through tick, since a push button is also a QAbstractButton.
  tick(u"按钮_清空重选");
  EXPECT_FALSE(control<QCheckBox>(u"选择框_商品分类")->isChecked());
  EXPECT_FALSE(control<QCheckBox>(u"选择框_商品标签")->isChecked());
  // The freight box and the chosen radio button survive the clear; the new price box is emptied.
  EXPECT_TRUE(control<QCheckBox>(u"选择框_运费模板")->isChecked());
  EXPECT_TRUE(control<QLineEdit>(u"编辑框_新价格")->text().isEmpty());
  EXPECT_TRUE(control<QRadioButton>(u"单选框_新的公式")->isChecked());
}

// A long batch lets events through; the window closing or being replaced meanwhile does
// not cut the batch short or touch a window that is gone.
TEST_F(BatchEditWindowTest, AWindowReplacedDuringItsBatchLetsTheBatchFinish) {
  // Six hundred rows make the batch long enough to call the UI pump while it runs.
  store.clear(items::StoreList::Items);
  for (int i = 0; i < 600; ++i) {
    store.append(items::StoreList::Items, record("裙"));
    selection.push_back(static_cast<std::size_t>(i));
  }
  open(0);
  tick(u"选择框_前缀");
  type(u"编辑框_前缀", "新");
  int pumps = 0;
  // Every pump calls this hook, but only the first one acts, so the nested click and the reopen
  // happen once, mid-batch.
  platform::ui_hooks().set_pump([&] {
    if (++pumps != 1) return;
    // A second click is kept out, then another menu pick replaces the window.
    apply();
    host->open(3);
    // Running deferred deletes here destroys the first window while its batch is still running,
    // which the null QPointer below confirms.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
  QPointer<BatchEditWindow> first = host->window();
  apply();
  EXPECT_GE(pumps, 2);
  EXPECT_TRUE(first.isNull());
  // The first row and the last row both carry the prefix, so the batch ran to the end after its
  // window was gone.
  EXPECT_EQ(field(599, 3), "新裙");
  EXPECT_EQ(field(0, 3), "新裙");
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(host->window()->kind(), 3);
}

}  // namespace
}  // namespace tavrilo::gui
