/*
 * Tests the batch edit of item records in three parts: batch_edit_ops turning a form into ordered
 * field operations or a refusal message, PriceRoundingBoxes keeping its two boxes exclusive, and
 * batch_edit_apply changing the selected rows of an ItemStore. Records are built by record() as 35
 * "|"-joined fields and read back with the one-based field(). Apply tests share a BackupService
 * over a temporary program folder and a manual clock, so the before-edit backup's file name is
 * known in advance. Backup files are written on the worker, so each test calls wait_idle before
 * reading one. Observers stand in for the window: they collect captions, hand out a scripted
 * seller port that records message boxes and pumps, or run backups between turns.
 */
#include "items/batch_edit.h"

#include "items/backup.h"
#include "items/item_record.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"
#include "platform/write_failures.h"
#include "web/record_scrambler.h"

#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavrilo::items {
namespace {

using tavrilo::test::readable;

// Every field starts as the "@@@" marker. Fields 1 and 2 become "0", field 3 the title, field 7
// (the price, as the tests read it) "100" and field 9 the code. Example: record("a") gives
// "0|0|a|@@@|@@@|@@@|100|@@@|@@@|..." with 34 separators.
std::string record(std::string_view title, std::string_view code = "@@@") {
  std::vector<std::string> fields(35, "@@@");
  fields[0] = "0";
  fields[1] = "0";
  fields[2] = std::string(title);
  fields[6] = "100";
  fields[8] = std::string(code);
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "|" : "") + fields[i];
  return line;
}

// n is one-based, as in the op field numbers: field(line, 7) reads split index 6, the "100" price
// that record() sets.
std::string field(const std::string& line, int n) { return item_record_split(line)[static_cast<std::size_t>(n) - 1]; }

// One table row for BuiltFromTheForm. A case expects either ops in the given order with an empty
// message, or a refusal message with no ops.
struct OpsCase {
  const char* name;
  int kind;
  BatchEditForm form;
  std::vector<BatchEditOp> ops;
  std::string message;
};

// Ticks the add radio choice, so the ops carry mode 1 as the cases below expect.
BatchEditForm title_add(bool prefix, std::string p, bool suffix, std::string s) {
  BatchEditForm f;
  f.单选框_增加 = true;
  f.选择框_前缀 = prefix;
  f.编辑框_前缀 = std::move(p);
  f.选择框_后缀 = suffix;
  f.编辑框_后缀 = std::move(s);
  return f;
}

// The op indexes the 加减 combo: per the cases, 0 gives "+", 1 "-", 2 "*", and 3 or any unchosen
// value gives "/". The start value is only read for item codes.
BatchEditForm formula(int op, std::string value, std::string start = {}) {
  BatchEditForm f;
  f.组合框_加减 = op;
  f.编辑框_加价值 = std::move(value);
  f.编辑框_初始值 = std::move(start);
  return f;
}

// Takes a plain function pointer, so only capture-less lambdas can fill the other fields.
BatchEditForm other(void (*fill)(BatchOtherFields&)) {
  BatchEditForm f;
  fill(f.other);
  return f;
}

std::vector<OpsCase> ops_cases() {
  std::vector<OpsCase> cases;
  // Both boxes are trimmed of spaces and become one op on field 3 with mode 1 and a limit of 60.
  cases.push_back({"prefix and suffix", kBatchTitle, title_add(true, " 新款 ", true, "包邮"),
                   {{3, "新款", "包邮", 1, 60}}, ""});
  cases.push_back({"no side ticked", kBatchTitle, title_add(false, "x", false, "y"), {}, "请选择增加前缀、后缀"});
  cases.push_back({"empty prefix", kBatchSubtitle, title_add(true, "  ", false, ""), {}, "请填写前缀内容"});
  cases.push_back({"empty suffix", kBatchSubtitle, title_add(false, "", true, ""), {}, "请填写后缀内容"});
  // Typed "|" and "@@@" are stripped ("a|b@@@c" becomes "abc") so the value cannot split a record
  // or look like the empty marker. Description ops are limited to 512.
  cases.push_back({"typed separator and marker removed", kBatchDescription,
                   title_add(true, "a|b@@@c", false, ""), {{5, "abc", "", 1, 512}}, ""});
  // Stripping the separators leaves nothing, so this counts as an empty prefix.
  cases.push_back({"a prefix of separators alone is empty", kBatchTitle, title_add(true, "|||", false, ""), {},
                   "请填写前缀内容"});
  {
    // Find and replace uses mode 2: the find text is trimmed and "|" is stripped from the
    // replacement. An empty replacement is accepted, but an empty find is refused.
    BatchEditForm f;
    f.单选框_替换 = true;
    f.编辑框_查找内容 = " 旧 ";
    f.编辑框_替换内容 = "新|";
    cases.push_back({"find and replace", kBatchTitle, f, {{3, "旧", "新", 2, 60}}, ""});
    f.编辑框_替换内容 = "";
    cases.push_back({"replace by nothing", kBatchTitle, f, {{3, "旧", "", 2, 60}}, ""});
    f.编辑框_查找内容 = "";
    cases.push_back({"empty find", kBatchTitle, f, {}, "请填写查找内容"});
  }
  {
    BatchEditForm f;
    // Replace-all gives mode 0 with an empty second value. A text of only the marker counts as
    // empty and is refused.
    f.编辑框_全部替换内容 = "整体";
    cases.push_back({"replace all", kBatchSubtitle, f, {{4, "整体", "", 0, 60}}, ""});
    f.编辑框_全部替换内容 = "@@@";
    cases.push_back({"replace all by the marker alone", kBatchSubtitle, f, {}, "请填写全部替换内容"});
  }
  {
    BatchEditForm f;
    // The new price is trimmed and has no limit. The same form under kBatchStock still gives the
    // new-price message. Under kBatchItemCode its separator is stripped and the value goes to
    // field 9.
    f.单选框_新的价格 = true;
    f.编辑框_新价格 = " 88 ";
    cases.push_back({"new price", kBatchPrice, f, {{7, "88", "", 0, 0}}, ""});
    f.编辑框_新价格 = "";
    cases.push_back({"empty new price", kBatchStock, f, {}, "请填写新的价格"});
    f.编辑框_新价格 = "K|1";
    cases.push_back({"uniform item code is encoded", kBatchItemCode, f, {{9, "K1", "", 0, 0}}, ""});
  }
  // Formula ops put the operator before the value and use mode 3; for example, times 1.2 becomes
  // "*1.2" on field 7.
  cases.push_back({"plus", kBatchPrice, formula(0, "5"), {{7, "+5", "", 3, 0}}, ""});
  cases.push_back({"minus", kBatchStock, formula(1, "5"), {{8, "-5", "", 3, 0}}, ""});
  cases.push_back({"times", kBatchPrice, formula(2, "1.2"), {{7, "*1.2", "", 3, 0}}, ""});
  cases.push_back({"divide", kBatchPrice, formula(3, "2"), {{7, "/2", "", 3, 0}}, ""});
  cases.push_back({"no operator chosen divides", kBatchPrice, formula(-1, "2"), {{7, "/2", "", 3, 0}}, ""});
  cases.push_back({"empty formula value", kBatchPrice, formula(0, ""), {}, "请填写加减数值"});
  // For item codes the chosen operator plays no part: the value becomes "+1", the start code goes
  // into second, and the mode is 4. Without a start code the form is refused.
  cases.push_back({"item codes count up", kBatchItemCode, formula(2, "1", "A001"), {{9, "+1", "A001", 4, 0}}, ""});
  cases.push_back({"no start code", kBatchItemCode, formula(0, "1", ""), {}, "请填写初始货号"});
  // With nothing ticked there are no ops and no message, so this is not a refusal.
  cases.push_back({"other: nothing ticked", kBatchOther, BatchEditForm{}, {}, ""});
  cases.push_back({"other: freight alone", kBatchOther,
                   other([](BatchOtherFields& o) {
                     o.选择框_运费模板 = true;
                     o.freight_template_id = "174";
                   }),
                   {{26, "174", "", 0, 0}}, ""});
  cases.push_back({"other: category without a choice", kBatchOther,
                   other([](BatchOtherFields& o) {
                     o.选择框_商品分类 = true;
                     o.current_category = {"女装"};
                   }),
                   {}, "请选择商品分类"});
  // Ops come in a fixed order, not the order the boxes were ticked: category id on field 20,
  // category name on field 12, code on field 9, then colours on field 10 with the repeated "红"
  // dropped.
  cases.push_back({"other: in table order", kBatchOther,
                   other([](BatchOtherFields& o) {
                     o.选择框_商品颜色 = true;
                     o.编辑框_商品颜色 = "红,红,蓝";
                     o.选择框_商品分类 = true;
                     o.current_category = {"女装>裙", "连衣裙", "8001"};
                     o.选择框_商品货号 = true;
                     o.编辑框_商品货号 = "H|1";
                     o.选择框_店铺分类 = true;  // empty: no change
                     o.选择框_商品款式 = true;  // empty: no change
                   }),
                   {{20, "8001", "", 0, 0}, {12, "连衣裙", "", 0, 0}, {9, "H1", "", 0, 0}, {10, "红,蓝", "", 0, 0}},
                   ""});
  cases.push_back({"other: empty item code", kBatchOther,
                   other([](BatchOtherFields& o) { o.选择框_商品货号 = true; }), {}, "请填写货号"});
  cases.push_back({"other: empty tags", kBatchOther,
                   other([](BatchOtherFields& o) { o.选择框_商品标签 = true; }), {}, "请填写商品标签"});
  cases.push_back({"other: empty size notes", kBatchOther,
                   other([](BatchOtherFields& o) { o.选择框_尺码说明 = true; }), {}, "请填写尺码说明"});
  cases.push_back({"other: empty introduction", kBatchOther,
                   other([](BatchOtherFields& o) { o.选择框_产品介绍 = true; }), {}, "请填写产品介绍"});
  // A typed property value the property cannot take stops the edit; unticked, it is no matter.
  cases.push_back({"other: properties with a refused typed value", kBatchOther,
                   other([](BatchOtherFields& o) {
                     o.选择框_商品属性 = true;
                     o.property_text = R"("面料":{"棉":"101"})";
                     o.property_refusal = "不能发布：风格：测试风格A";
                   }),
                   {}, "不能发布：风格：测试风格A"});
  cases.push_back({"other: a refusal of unticked properties", kBatchOther,
                   other([](BatchOtherFields& o) {
                     o.选择框_商品货号 = true;
                     o.编辑框_商品货号 = "H1";
                     o.property_refusal = "不能发布：风格：测试风格A";
                   }),
                   {{9, "H1", "", 0, 0}}, ""});
  return cases;
}

// ASSERT on the op count ends the whole test at the first case whose count differs, so later cases
// go unchecked. Each failure is labelled with the case name.
TEST(BatchEditOps, BuiltFromTheForm) {
  for (const OpsCase& c : ops_cases()) {
    const BatchEditOps built = batch_edit_ops(c.kind, c.form);
    EXPECT_EQ(readable(built.message), readable(c.message)) << c.name;
    ASSERT_EQ(built.ops.size(), c.ops.size()) << c.name;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      const BatchEditOp& got = built.ops[i];
      const BatchEditOp& want = c.ops[i];
      EXPECT_EQ(got.field, want.field) << c.name;
      EXPECT_EQ(readable(got.value), readable(want.value)) << c.name;
      EXPECT_EQ(readable(got.second), readable(want.second)) << c.name;
      EXPECT_EQ(got.mode, want.mode) << c.name;
      EXPECT_EQ(got.limit, want.limit) << c.name;
    }
  }
}

// Tags split on a space and on the full-width comma, repeats are dropped, and the result is joined
// with "," and followed by three fixed tags on field 6.
TEST(BatchEditOps, TagsAreNormalised) {
  BatchEditForm f;
  f.other.选择框_商品标签 = true;
  f.other.编辑框_商品标签 = "a b，a";
  const BatchEditOps built = batch_edit_ops(kBatchOther, f);
  ASSERT_EQ(built.ops.size(), 1u);
  EXPECT_EQ(built.ops[0].field, 6);
  EXPECT_EQ(readable(built.ops[0].value), readable("a,b,新款,流行,当季"));
}

// value() is 0 with neither box ticked, 2 with jiao ticked and 1 with yuan ticked. Ticking yuan
// unticks jiao, and unticking yuan leaves 0.
TEST(PriceRoundingBoxes, AtMostOneTicked) {
  PriceRoundingBoxes boxes;
  EXPECT_EQ(boxes.value(), 0);
  boxes.jiao_clicked(true);
  EXPECT_EQ(boxes.value(), 2);
  boxes.yuan_clicked(true);
  EXPECT_EQ(boxes.value(), 1);
  EXPECT_FALSE(boxes.jiao_ticked());
  boxes.yuan_clicked(false);
  EXPECT_EQ(boxes.value(), 0);
  EXPECT_FALSE(boxes.yuan_ticked());
}

// Keeps every caption in order and hands out a scripted port whose asked() lists the message boxes
// shown and whose pumps() counts the turns.
class Captions : public BatchEditObserver {
 public:
  void button_caption(const std::string& caption) override { seen.push_back(caption); }
  platform::SellerPort& seller() override { return port; }
  std::vector<std::string> seen;
  platform::ScriptedSellerPort port;
};

// The fixed clock time makes before_batch_file() match the name BackupService writes. backups_ is
// built in the constructor body, after store_ and clock_ exist, and is destroyed before them.
class BatchEditApplyTest : public ::testing::Test {
 protected:
  BatchEditApplyTest() : clock_(platform::from_local({2016, 10, 1, 9, 5, 3})) {
    BackupServiceOptions options;
    options.program_folder = temp_.path();
    options.clock = &clock_;
    backups_ = std::make_unique<BackupService>(store_, std::move(options));
  }

  // The path is in GBK naming: the program folder, the 商品数据 folder, then a name built from the
  // clock time.
  std::string before_batch_file() const {
    return platform::gbk_name(temp_.path()) +
           "/商品数据/2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时5分3秒】.txt";
  }

  tavrilo::test::TempFolder temp_;
  platform::ManualClock clock_;
  ItemStore store_;
  std::unique_ptr<BackupService> backups_;
  Captions window_;
};

// Serial codes number the selected rows 1, 2, ... in row order, whatever rows they are and
// however often the selection names one; the list is backed up first, as it was.
TEST_F(BatchEditApplyTest, SerialCodesCountWithinTheSelection) {
  // Row 3 is selected twice but counted once, so two records change. Codes follow row order, not
  // selection order: row 1 gets A001 and row 3 gets A002.
  for (int i = 0; i < 5; ++i) store_.append(StoreList::Items, record("商品" + std::to_string(i)));
  const std::vector<std::string> before = store_.items().to_vector();
  Captions captions;
  const BatchEditResult result =
      batch_edit_apply(kBatchItemCode, formula(0, "0", "A001"), {3, 1, 3}, store_, *backups_, captions);
  EXPECT_TRUE(result.applied);
  EXPECT_EQ(result.records_changed, 2u);
  const auto after = store_.items().to_vector();
  EXPECT_EQ(field(after[1], 9), "A001");
  EXPECT_EQ(field(after[3], 9), "A002");
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[4], before[4]);
  // The backup caption comes before the edit caption, because the backup is started first.
  EXPECT_EQ(captions.seen, (std::vector<std::string>{"正在备份数据", "正在批量编辑"}));

  backups_->wait_idle();
  const auto bytes = platform::read_file(platform::fs_path(before_batch_file()));
  ASSERT_TRUE(bytes) << readable(before_batch_file());
  // The backup's first line, up to CRLF, must be the first record as it was before the edit,
  // enciphered with kBackupKey. No message box may be shown.
  EXPECT_EQ(bytes->substr(0, bytes->find("\r\n")), web::encipher_text(before[0], kBackupKey));
  EXPECT_TRUE(captions.port.asked().empty());
}

// Positions go on across the turns in which a long batch lets the windows breathe.
TEST_F(BatchEditApplyTest, LongSelectionsKeepCounting) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < 600; ++i) {
    store_.append(StoreList::Items, record("商品"));
    rows.push_back(i);
  }
  batch_edit_apply(kBatchItemCode, formula(0, "0", "HH-1-001"), rows, store_, *backups_, window_);
  EXPECT_EQ(field(*store_.record(StoreList::Items, 599), 9), "HH-1-600");
  EXPECT_EQ(field(*store_.record(StoreList::Items, 256), 9), "HH-1-257");
  EXPECT_GE(window_.port.pumps(), 2u);
}

// The suffix "|" is ticked and then unticked, so it is ignored. The prefix "新|款@@@" becomes "新款",
// and the record keeps all 35 fields.
TEST_F(BatchEditApplyTest, TypedSeparatorsNeverBreakARecord) {
  store_.append(StoreList::Items, record("裙"));
  BatchEditForm f = title_add(true, "新|款@@@", true, "|");
  f.选择框_后缀 = false;
  batch_edit_apply(kBatchTitle, f, {0}, store_, *backups_, window_);
  const std::string after = *store_.record(StoreList::Items, 0);
  EXPECT_EQ(item_record_split(after).size(), 35u);
  EXPECT_EQ(readable(field(after, 3)), readable("新款裙"));
}

// Row 0: 100 / 3 = 33.33..., and rounding 2 keeps one decimal, giving "33.3". Row 1 is divided by
// zero in its own call, so its price stays "100".
TEST_F(BatchEditApplyTest, PriceFormulaWithRounding) {
  store_.append(StoreList::Items, record("a"));
  store_.append(StoreList::Items, record("b"));
  BatchEditForm f = formula(3, "3");
  f.price_rounding = 2;
  batch_edit_apply(kBatchPrice, f, {0}, store_, *backups_, window_);
  batch_edit_apply(kBatchPrice, formula(3, "0"), {1}, store_, *backups_, window_);
  EXPECT_EQ(field(*store_.record(StoreList::Items, 0), 7), "33.3");
  EXPECT_EQ(field(*store_.record(StoreList::Items, 1), 7), "100") << "division by zero keeps the price";
}

// A stock is a count: a formula gives a whole number whatever the price rounding boxes
// say, while prices keep following them.
TEST_F(BatchEditApplyTest, StockFormulaCountsWholeNumbers) {
  store_.append(StoreList::Items, record("a"));
  store_.set_field(StoreList::Items, 0, 8, "200");
  for (int rounding : {0, 1, 2}) {
    BatchEditForm f = formula(3, "3");
    f.price_rounding = rounding;
    store_.set_field(StoreList::Items, 0, 8, "200");
    ASSERT_TRUE(batch_edit_apply(kBatchStock, f, {0}, store_, *backups_, window_).applied);
    EXPECT_EQ(field(*store_.record(StoreList::Items, 0), 8), "66") << "rounding " << rounding;
  }
  BatchEditForm price = formula(3, "3");
  price.price_rounding = 2;
  batch_edit_apply(kBatchPrice, price, {0}, store_, *backups_, window_);
  EXPECT_EQ(field(*store_.record(StoreList::Items, 0), 7), "33.3");
}

// The edited list is in the automatic backups right after the batch, as after a save: the
// before-edit backup alone would leave the edit out of every file until the timer came
// round, and never while the seller edits faster than it.
TEST_F(BatchEditApplyTest, EditedListGoesIntoTheAutomaticBackupsAtOnce) {
  // 100 * 1.5 = 150 must be in the LastData backup, while the before-edit file still holds 100.
  store_.append(StoreList::Items, record("a"));
  ASSERT_TRUE(batch_edit_apply(kBatchPrice, formula(2, "1.5"), {0}, store_, *backups_, window_).applied);
  backups_->wait_idle();
  const auto last = platform::read_file(backups_->backup_file_path(BackupKind::LastData));
  ASSERT_TRUE(last) << "no last-data backup after the batch";
  const ImportedLines lines = backup_import_lines(*last);
  ASSERT_EQ(lines.records.size(), 1u);
  EXPECT_EQ(field(lines.records[0], 7), "150");
  const auto before = platform::read_file(platform::fs_path(before_batch_file()));
  ASSERT_TRUE(before);
  EXPECT_EQ(field(backup_import_lines(*before).records.at(0), 7), "100");
}

// A save or a collection's end between two turns of a batch edit (the windows run there)
// asks for the automatic backups: they wait for the batch's last row, so that the last
// data a restart reads never holds part of the batch, and hold the list whole after it.
TEST_F(BatchEditApplyTest, BackupsAskedForBetweenTheTurnsWaitForTheLastRow) {
  // 600 rows give three turns, so pump runs three times. Each time it starts the automatic
  // backups, waits for them, and reads the LastData prices.
  constexpr std::size_t kRows = 600;  // three turns
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < kRows; ++i) {
    store_.append(StoreList::Items, record("商品" + std::to_string(i)));
    rows.push_back(i);
  }
  const auto last_data_prices = [&] {
    std::vector<std::string> prices;
    const auto bytes = platform::read_file(backups_->backup_file_path(BackupKind::LastData));
    // A LastData file that is absent or unreadable yields no prices, which is what every turn
    // expects.
    if (!bytes) return prices;
    for (const std::string& line : backup_import_lines(*bytes).records) prices.push_back(field(line, 7));
    return prices;
  };
  // The class is both the observer and its own seller port, so each pump between turns runs the
  // between_ callback. Its other port calls do nothing.
  class SavingBetweenTurns final : public BatchEditObserver, public platform::SellerPort {
   public:
    explicit SavingBetweenTurns(std::function<void()> between) : between_(std::move(between)) {}
    void button_caption(const std::string&) override {}
    platform::SellerPort& seller() override { return *this; }
    void pump() override { between_(); }
    void wait(std::chrono::microseconds) override {}
    int message_box(const platform::MessageBoxRequest&) override { return 0; }
    void notice(const platform::MessageBoxRequest&) override {}
    bool open_address(const std::string&) override { return false; }

   private:
    std::function<void()> between_;
  };
  std::vector<std::vector<std::string>> seen_between;
  SavingBetweenTurns saving([&] {
    backups_->backup_start_auto();
    backups_->wait_idle();
    seen_between.push_back(last_data_prices());
  });
  ASSERT_TRUE(batch_edit_apply(kBatchPrice, formula(0, "1"), rows, store_, *backups_, saving).applied);
  ASSERT_EQ(seen_between.size(), 3u);
  for (const std::vector<std::string>& prices : seen_between) {
    EXPECT_TRUE(prices.empty()) << prices.size() << " rows in the last data while the batch went on";
  }
  backups_->wait_idle();
  // Once the batch ends, the deferred backups hold all 600 prices as 100 + 1 = 101.
  EXPECT_EQ(last_data_prices(), std::vector<std::string>(kRows, "101"));
}

// Each refusal must show a message box with the 提示 title and style 4144, leave the list unchanged,
// and write no before-edit file.
TEST_F(BatchEditApplyTest, RefusalsChangeNothingAndWriteNoBackup) {
  store_.append(StoreList::Items, record("a"));
  const auto before = store_.items().to_vector();
  struct Case {
    const char* name;
    int kind;
    BatchEditForm form;
    std::vector<std::size_t> rows;
    const char* message;
  };
  const Case cases[] = {
      {"form refused", kBatchPrice, formula(0, ""), {0}, "请填写加减数值"},
      {"no row selected", kBatchPrice, formula(0, "1"), {}, "亲，请选择批量编辑的商品"},
      {"more rows than records", kBatchPrice, formula(0, "1"), {0, 1}, "选择的商品数据有误，请重新打开软件再试"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(batch_edit_apply(c.kind, c.form, c.rows, store_, *backups_, window_).applied) << c.name;
    ASSERT_GE(window_.port.asked().size(), 1u);
    const auto asked = window_.port.asked().back();
    EXPECT_EQ(readable(asked.text), readable(c.message)) << c.name;
    EXPECT_EQ(asked.style, 4144);
    EXPECT_EQ(readable(asked.title), readable("提示"));
  }
  EXPECT_EQ(store_.items().to_vector(), before);
  backups_->wait_idle();
  EXPECT_FALSE(std::filesystem::exists(platform::fs_path(before_batch_file())));
  // With one record, opening for two selected rows is refused with a single message box, while one
  // row passes without any box.
  const std::size_t asked = window_.port.asked().size();
  EXPECT_FALSE(batch_edit_open_check(2, store_, window_.port));
  EXPECT_TRUE(batch_edit_open_check(1, store_, window_.port));
  ASSERT_EQ(window_.port.asked().size(), asked + 1);
  EXPECT_EQ(readable(window_.port.asked().back().text), readable("选择的商品数据有误，请重新打开软件再试"));
}

// The backup before a batch edit is written on the backup worker while the edit goes on:
// with the write held up (a slow disk), the edit is done and the window free again, the
// backup then holds the list as it was before the edit and is told once written. A write
// that fails is told to the seller, once the worker is done with it, and the edit stands.
TEST(BatchEditBackup, TheEditDoesNotWaitForItsBackupWhichHoldsTheListBeforeIt) {
  // Runs the same flow twice: once with the backup written, once with the write failing.
  struct Case {
    const char* name;
    bool write_fails;
  };
  for (const Case& c : {Case{"written", false}, Case{"failing", true}}) {
    tavrilo::test::TempFolder temp;
    platform::ManualClock clock(platform::from_local({2016, 10, 1, 9, 5, 3}));
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool writing = false;
    BackupServiceOptions options;
    options.program_folder = temp.path();
    options.clock = &clock;
    // Every backup part blocks here until the test releases it or 20 seconds pass. Setting writing
    // lets the test see that the worker has reached the write.
    options.part_writer = [&](int fd, std::string_view part) {
      std::unique_lock lock(mutex);
      writing = true;
      changed.notify_all();
      // Released as soon as the edit is done; an edit that waits for its backup gets it
      // written only after this bound, and told before the edit ends.
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
      // The failing case sets errno to ENOSPC before returning false, and that errno appears in
      // the expected failure text.
      if (c.write_fails) {
        errno = ENOSPC;
        return false;
      }
      return backup_part_write(fd, part);
    };
    // Records the kind of each backup reported written, under its own mutex, because the reports
    // may come from the worker while the test reads kinds.
    struct Told : BackupObserver {
      void backup_written(BackupKind kind, const std::string&) override {
        std::lock_guard guard(mutex);
        kinds.push_back(kind);
      }
      std::mutex mutex;
      std::vector<BackupKind> kinds;
    } told;
    options.observer = &told;
    std::vector<std::string> failures;
    // The failure report is shared. It is reset here and again by ForgetTeller at the end of each
    // pass, so a teller capturing this pass's failures never outlives them.
    platform::write_failure_report().reset();
    platform::write_failure_report().set_teller([&](const std::string& text) { failures.push_back(text); });
    struct ForgetTeller {
      ~ForgetTeller() { platform::write_failure_report().reset(); }
    } forget_teller;

    // store is declared before backups, so the service is destroyed before the store it reads.
    ItemStore store;
    for (int i = 0; i < 300; ++i) store.append(StoreList::Items, record("商品" + std::to_string(i)));
    const std::vector<std::string> before = store.items().to_vector();
    std::vector<std::size_t> rows(before.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    BackupService backups(store, std::move(options));
    Captions window;
    // This call returns while the backup write is still held, which shows the edit does not wait
    // for its backup.
    const BatchEditResult result = batch_edit_apply(kBatchPrice, formula(0, "1"), rows, store, backups, window);
    EXPECT_TRUE(result.applied) << c.name;
    EXPECT_EQ(result.records_changed, before.size()) << c.name;
    {
      std::unique_lock lock(mutex);
      // Waiting for writing proves the worker is inside the write. kinds is still empty at that
      // point, so nothing was reported before the bytes were written.
      changed.wait(lock, [&] { return writing; });
      EXPECT_TRUE(told.kinds.empty()) << c.name << ": told before it was written";
      released = true;
    }
    changed.notify_all();
    backups.wait_idle();

    EXPECT_EQ(field(*store.record(StoreList::Items, 0), 7), "101") << c.name;
    // The file name comes from the clock time, so it can be checked even when the write failed.
    const std::filesystem::path file = backups.backup_file_path(BackupKind::BeforeBatchEdit);
    EXPECT_EQ(readable(platform::gbk_name(file.filename())),
              readable("2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时5分3秒】.txt"));
    // A failed write leaves no file and gives exactly two failure texts: first the before-edit
    // text with its own sequel, then the automatic backup's.
    if (c.write_fails) {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
      // Once per cause for each writer, each in its own words: the backup before the edit
      // is not written again, the automatic backups after it try again.
      ASSERT_EQ(failures.size(), 2u) << c.name;
      EXPECT_EQ(failures[0], platform::write_failure_text(file, ENOSPC, kBeforeBatchEditFailedSequel)) << c.name;
      EXPECT_TRUE(failures[1].ends_with(kAutoBackupFailedSequel)) << c.name;
      EXPECT_TRUE(told.kinds.empty()) << c.name;
    } else {
      const auto bytes = platform::read_file(file);
      ASSERT_TRUE(bytes) << c.name;
      EXPECT_EQ(backup_import_lines(*bytes).records, before) << c.name;
      EXPECT_TRUE(failures.empty()) << c.name;
      ASSERT_FALSE(told.kinds.empty()) << c.name;
      EXPECT_EQ(told.kinds.front(), BackupKind::BeforeBatchEdit) << c.name;
    }
    // In neither case is a message box shown: failures reach the seller through the teller, not
    // the seller port.
    EXPECT_TRUE(window.port.asked().empty()) << c.name;
  }
}

}  // namespace
}  // namespace tavrilo::items
