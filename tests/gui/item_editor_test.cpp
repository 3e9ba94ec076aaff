#include "gui/editor_fixture.h"

#include "gui/market/property_controls.h"
#include "gui/qt_hooks.h"
#include "support/concat.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <thread>

namespace tavrilo::gui {
namespace {

using tavrilo::test::readable;

// A record as the editor saves it for the fake's category 1002 (连衣裙): properties in
// the template's order, pictures under the category's detail groups, the description
// boxes empty, freight template 174, no discount activity, its own size table.
constexpr std::string_view kSavedProperties =
    R"("面料":{"麻":"102"},"风格":{"简约":"202"},"重量":"0","图案":{"条纹":"402"})";

std::string editor_record(std::string_view title, std::string_view size_table,
                          std::string_view properties = kSavedProperties) {
  std::vector<std::string> f(items::kItemFieldCount, "@@@");
  f[0] = "0";
  f[1] = "1";
  f[2] = std::string(title);
  f[3] = "夏季新款";
  f[4] = "一条好看的裙子";
  f[5] = "新款,流行,当季";
  f[6] = "99.5";
  f[7] = "20";
  f[8] = "A-100";
  f[9] = "红色,黑色";
  f[10] = "S,M";
  f[11] = "连衣裙";
  f[12] = std::string(properties);
  f[13] = "http://p.example/c1.jpg,http://p.example/c2.jpg";
  f[14] = "http://p.example/red.jpg";
  f[15] = "m1.jpg";  // detail group 1, 模特图
  f[16] = "r1.jpg";  // group 3, 实物图
  f[17] = "d1.jpg";  // group 2, 细节图
  f[18] = "s1.jpg";  // group 4, 场景图
  f[19] = "1002";
  f[22] = "2";
  f[23] = "颜色";
  f[24] = "尺码";
  f[25] = "174";
  f[28] = std::string(size_table);
  f[34] = "chart.jpg";
  return items::item_record_join(f);
}

class ItemEditorWindowTest : public test::EditorTest {
 protected:
  void click(const char16_t* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
  QString text_of(const char16_t* box) const { return box_text(find<QWidget>(box)); }
  // The row made current as a click makes it, and the window's next pass of events, in
  // which the editor takes the row up.
  void select_row(int row) {
    ItemListView& view = panel.list_view();
    view.selectionModel()->setCurrentIndex(view.model()->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
  }
  void trigger(const char16_t* entry) {
    QAction* action = panel.list_view().menu()->findChild<QAction*>(QString::fromUtf16(entry));
    ASSERT_NE(action, nullptr);
    action->trigger();
  }
  // The texts the property boxes show, property 1 first.
  std::vector<QString> property_texts() {
    std::vector<QString> texts;
    PropertyControls& grid = panel.property_controls();
    for (int s = 1; s <= grid.property_count(); ++s) texts.push_back(grid.combo(s)->currentText());
    return texts;
  }
  // Types over what a property box shows, as the seller does.
  void type_property(int s, const QString& text) {
    QLineEdit* line = panel.property_controls().combo(s)->lineEdit();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    // Key by key with the character as the key's text (keyClicks takes ASCII only).
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, line, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  std::string stored_properties(std::size_t row) const {
    return items::item_record_split(*store.record(items::StoreList::Items, row))[12];
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& record : store.items()) out.push_back(items::item_record_split(record)[2]);
    return out;
  }
};

// The editor's save of a published row tells the publish record: the new version is the
// published item's (its mark, which the save clears, is not needed for the next save of the
// row), and the status column says it was published and edited since.
TEST_F(ItemEditorWindowTest, SavingThePublishedRowTellsThePublishRecord) {
  log_in();
  choose_category(0);
  store.set_rewrite_watcher(&publish_record);
  const std::string published = "1|0|" + editor_record("已发布的裙子", R"("S":{"衣长":"80"})").substr(4);
  store.append(items::StoreList::Items, published);
  items::PublishMemory memory;
  memory.state = items::PublishMemory::State::published;
  memory.item_id = "880006";
  memory.title = "已发布的裙子";
  ASSERT_TRUE(publish_record.remember(published, memory));
  select_row(0);
  EXPECT_EQ(panel.list_model().row_status(0), u"此前已发布，商品ID：880006"_qs);

  for (const char16_t* digit : {u"0", u"5"}) {
    QTest::keyClicks(find<QLineEdit>(u"编辑框_商品价格"), QString::fromUtf16(digit));
    click(u"按钮_保存商品");
    const std::string saved = *store.record(items::StoreList::Items, 0);
    EXPECT_TRUE(saved.starts_with("0|1|")) << readable(saved);
    const auto known = publish_record.find(saved, "");
    ASSERT_TRUE(known.has_value()) << readable(saved);
    EXPECT_EQ(known->item_id, "880006");
    EXPECT_EQ(panel.list_model().row_status(0), u"已发布，此后已修改，商品ID：880006"_qs);
  }
  store.set_rewrite_watcher(nullptr);
}

TEST_F(ItemEditorWindowTest, SelectingARowLoadsItAndSaveWritesTheSameRecordBack) {
  log_in();
  choose_category(0);
  ASSERT_EQ(client.choice().category_load_state(), market::CategoryLoaded);
  ASSERT_EQ(panel.property_controls().property_count(), 4);

  store.append(items::StoreList::Items, editor_record("第一条裙子", R"("S":{"衣长":"80"})"));
  // The editor's own members, a text member among the coded ones, come back as saved.
  const std::string original = editor_record("第二条裙子", R"("M":{"衣长":"90"})");
  store.append(items::StoreList::Items, original);
  select_row(1);

  EXPECT_EQ(text_of(u"编辑框_商品标题"), u"第二条裙子"_qs);
  EXPECT_EQ(text_of(u"编辑框_商品颜色"), u"红色,黑色"_qs);
  EXPECT_EQ(find<QComboBox>(u"组合框_商品属性1")->currentText(), u"麻"_qs);
  QTreeWidget* pictures = find<QTreeWidget>(u"超级列表框_商品详情图列表");
  ASSERT_EQ(pictures->topLevelItemCount(), 8);
  EXPECT_EQ(pictures->topLevelItem(3)->text(1), u"模特图"_qs);
  EXPECT_EQ(pictures->topLevelItem(0)->text(3), u"网络"_qs);
  EXPECT_EQ(pictures->topLevelItem(3)->text(3), u"本地"_qs);

  click(u"按钮_保存商品");
  EXPECT_EQ(readable(*store.record(items::StoreList::Items, 1)), readable(original));
  EXPECT_EQ(store.count(items::StoreList::Items), 2u);
  EXPECT_EQ(hints.back(), u"商品已保存"_qs);

  // An edited box goes into the same row; the row's number and the other rows stay.
  QTest::keyClicks(find<QLineEdit>(u"编辑框_商品价格"), u"0"_qs);
  click(u"按钮_保存商品");
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 1))[6], "99.50");
  EXPECT_EQ(panel.list_model().cell_text(1, 0), "2");
  EXPECT_EQ(panel.list_model().cell_text(1, 6), "99.50");
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 0))[28], R"("S":{"衣长":"80"})");
}

// A category search rebuilds the property grid: over an open item the boxes show the item's
// own values again, not values drawn at random, and what the seller chose or typed stays.
TEST_F(ItemEditorWindowTest, ACategorySearchOverAnOpenItemKeepsItsProperties) {
  log_in();
  choose_category(0);
  const std::string own = R"("面料":{"棉":"101"},"风格":{"街头":"203"},"重量":"0","图案":{"格子":"403"})";
  store.append(items::StoreList::Items, editor_record("格子裙", "@@@", own));
  select_row(0);
  const std::vector<QString> shown = {u"棉"_qs, u"街头"_qs, u"0"_qs, u"格子"_qs};
  ASSERT_EQ(property_texts(), shown);

  find<QLineEdit>(u"编辑框_分类关键词")->setText(u"连衣裙"_qs);
  for (int search = 1; search <= 6; ++search) {
    click(u"按钮_搜索分类");
    ASSERT_EQ(client.choice().snapshot().category_loaded_cid, "1002");
    ASSERT_EQ(panel.property_controls().property_count(), 4);
    EXPECT_EQ(property_texts(), shown) << "search " << search;
  }
  click(u"按钮_保存商品");
  EXPECT_EQ(hints.back(), u"商品已保存"_qs);
  EXPECT_EQ(readable(stored_properties(0)), readable(own));

  // The seller's own choice (麻, from the keyboard) and typed weight outlive a search;
  // an item shown afterwards brings its own values.
  QTest::keyClick(panel.property_controls().combo(1), Qt::Key_Down);
  type_property(3, u"750"_qs);
  click(u"按钮_搜索分类");
  EXPECT_EQ(property_texts(), (std::vector<QString>{u"麻"_qs, u"街头"_qs, u"750"_qs, u"格子"_qs}));
  click(u"按钮_保存商品");
  EXPECT_EQ(readable(stored_properties(0)),
            readable(R"("面料":{"麻":"102"},"风格":{"街头":"203"},"重量":"750","图案":{"格子":"403"})"));

  store.append(items::StoreList::Items, editor_record("条纹裙", "@@@"));
  select_row(1);
  click(u"按钮_搜索分类");
  EXPECT_EQ(property_texts(), (std::vector<QString>{u"麻"_qs, u"简约"_qs, u"0"_qs, u"条纹"_qs}));
}

// A value typed into a property box is never swapped for an offered one on 保存: a
// property that takes text of the seller's own gets it as typed (and shows it again when
// the row is selected anew); a property that does not says so and nothing is saved.
TEST_F(ItemEditorWindowTest, ATypedPropertyValueIsSavedAsTypedOrRefusedByName) {
  log_in();
  choose_category(0);
  const std::string original = editor_record("第一条裙子", "@@@");
  store.append(items::StoreList::Items, original);
  store.append(items::StoreList::Items, editor_record("第二条裙子", "@@@"));
  select_row(0);

  type_property(1, u"丝绸"_qs);
  type_property(2, u"测试风格A"_qs);
  click(u"按钮_保存商品");
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"以下属性只能在下拉框中选择，不能发布自己输入的属性值，请重新选择："
                                                   "\r\n面料：丝绸\r\n风格：测试风格A"}));
  EXPECT_EQ(readable(*store.record(items::StoreList::Items, 0)), readable(original));
  EXPECT_NE(hints.back(), u"商品已保存"_qs);
  // The typed values are still there for the seller to change.
  EXPECT_EQ(property_texts()[0], u"丝绸"_qs);
  EXPECT_EQ(property_texts()[1], u"测试风格A"_qs);
  click(u"按钮_保存并发布商品");
  EXPECT_EQ(box_texts().size(), 2u);
  EXPECT_EQ(readable(*store.record(items::StoreList::Items, 0)), readable(original));

  // Offered values chosen instead, and a weight typed: saved, and shown as saved.
  type_property(1, u"棉"_qs);
  type_property(2, u"韩版"_qs);
  type_property(3, u"1.5"_qs);
  click(u"按钮_保存商品");
  EXPECT_EQ(hints.back(), u"商品已保存"_qs);
  EXPECT_EQ(readable(stored_properties(0)),
            readable(R"("面料":{"棉":"101"},"风格":{"韩版":"201"},"重量":"1.5","图案":{"条纹":"402"})"));
  select_row(1);
  EXPECT_EQ(property_texts()[2], u"0"_qs);
  select_row(0);
  EXPECT_EQ(property_texts(), (std::vector<QString>{u"棉"_qs, u"韩版"_qs, u"1.5"_qs, u"条纹"_qs}));
  click(u"按钮_保存商品");
  EXPECT_EQ(readable(stored_properties(0)),
            readable(R"("面料":{"棉":"101"},"风格":{"韩版":"201"},"重量":"1.5","图案":{"条纹":"402"})"));
}

TEST_F(ItemEditorWindowTest, DeleteThenSaveOverwritesNoOtherRow) {
  log_in();
  for (const char* title : {"一", "二", "三", "四"}) {
    store.append(items::StoreList::Items, editor_record(title, "@@@"));
  }
  select_row(2);
  ASSERT_EQ(text_of(u"编辑框_商品标题"), u"三"_qs);
  panel.list_view().selectionModel()->select(panel.list_model().index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
  trigger(u"删除选中");
  EXPECT_EQ(titles(), (std::vector<std::string>{"二", "四"}));
  EXPECT_EQ(panel.list_model().rowCount(), 2);
  EXPECT_EQ(panel.list_model().cell_text(1, 0), "2");
  EXPECT_EQ(text_of(u"编辑框_商品标题"), QString());
  EXPECT_EQ(panel.editor().current_item_index(), 0);

  find<QLineEdit>(u"编辑框_商品标题")->setText(u"改过的三"_qs);
  click(u"按钮_保存商品");
  EXPECT_EQ(titles(), (std::vector<std::string>{"二", "四"}));
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"请选择要保存的商品"}));

  trigger(u"删除全部");
  EXPECT_EQ(store.count(items::StoreList::Items), 0u);
  EXPECT_EQ(panel.list_model().rowCount(), 0);
}

TEST_F(ItemEditorWindowTest, StatusesGiveTheItemIdOfTheMenusPages) {
  store.append(items::StoreList::Items, editor_record("一", "@@@"));
  store.append(items::StoreList::Items, editor_record("二", "@@@"));
  panel.list_model().set_row_status(1, u"发布成功！商品ID：123"_qs);
  select_row(1);
  panel.list_view().pop_up_menu({5, 5});
  panel.list_view().menu()->hide();
  trigger(u"打开商品");
  trigger(u"打开编辑页");
  ASSERT_EQ(hooks.opened.size(), 2u);
  EXPECT_EQ(hooks.opened[0], "http://" + fakes::FakeMarket::host_name(fakes::MarketHost::item_page) + "/detail/123");
  EXPECT_NE(hooks.opened[1].find("/goods/publish/edit?itemId=123"), std::string::npos);
  // Removing a row shows the list anew; the published item keeps its status in its new
  // row, so its pages still open from there.
  select_row(0);
  trigger(u"删除选中");
  ASSERT_EQ(panel.list_model().rowCount(), 1);
  EXPECT_EQ(panel.list_model().row_status(0), u"发布成功！商品ID：123"_qs);
  select_row(0);
  panel.list_view().pop_up_menu({5, 5});
  panel.list_view().menu()->hide();
  trigger(u"打开商品");
  ASSERT_EQ(hooks.opened.size(), 3u);
  EXPECT_EQ(hooks.opened[2], hooks.opened[0]);
}

TEST_F(ItemEditorWindowTest, BatchEditEntriesCheckTheSelectionAndOpenTheirKind) {
  std::vector<std::pair<int, std::vector<std::size_t>>> opened;
  panel.set_batch_edit_opener([&](int kind, std::vector<std::size_t> rows) { opened.emplace_back(kind, rows); });
  store.append(items::StoreList::Items, editor_record("一", "@@@"));
  store.append(items::StoreList::Items, editor_record("二", "@@@"));
  select_row(1);
  QTest::keyClicks(find<QLineEdit>(u"编辑框_商品标题"), u"x"_qs);
  trigger(u"价格");
  EXPECT_EQ(text_of(u"编辑框_商品标题"), u"二x"_qs);
  trigger(u"其他");  // clears the editor first
  EXPECT_EQ(text_of(u"编辑框_商品标题"), QString());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].first, 3);
  EXPECT_EQ(opened[1].first, 5);
  EXPECT_EQ(opened[1].second, (std::vector<std::size_t>{1}));
}

TEST_F(ItemEditorWindowTest, ExportAndImportGoThroughTheDialogs) {
  struct Dialogs : items::BackupDialogs {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> choose_import_file(const std::filesystem::path&, std::string_view) override {
      return file;
    }
    std::optional<std::filesystem::path> choose_export_folder(std::string_view) override { return folder; }
    platform::SellerPort& seller() override { return seller_port(); }
  } dialogs;
  dialogs.folder = folder.path();
  panel.set_backup_dialogs(&dialogs);
  store.append(items::StoreList::Items, editor_record("一", "@@@"));
  store.append(items::StoreList::Items, editor_record("二", "@@@"));
  trigger(u"导出数据");
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"备份完成"}));
  std::optional<std::filesystem::path> exported;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().extension() == ".txt") exported = entry.path();
  }
  ASSERT_TRUE(exported);
  dialogs.file = *exported;
  trigger(u"导入数据");
  EXPECT_EQ(titles(), (std::vector<std::string>{"一", "二", "一", "二"}));
  EXPECT_EQ(panel.list_model().rowCount(), 4);
}

TEST_F(ItemEditorWindowTest, LongTitlesTurnRedAndHotTagsStopAtSeven) {
  auto* title = find<QLineEdit>(u"编辑框_商品标题");
  title->setText(QString(30, QChar(0x554A)));  // 30 characters, 60 units
  EXPECT_EQ(title->palette().color(QPalette::Text), QColor(0, 0, 0));
  title->setText(QString(31, QChar(0x554A)));
  EXPECT_EQ(title->palette().color(QPalette::Text), QColor(255, 0, 0));

  auto* tags = find<QListWidget>(u"选择列表框_热门标签");
  ASSERT_NE(find<QLabel>(u"标签_无热门标签"), nullptr);
  for (int i = 1; i <= 8; ++i) {
    auto* item = new QListWidgetItem(QStringLiteral("标签%1").arg(i), tags);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  for (int i = 0; i < 8; ++i) tags->item(i)->setCheckState(Qt::Checked);
  EXPECT_EQ(tags->item(7)->checkState(), Qt::Unchecked);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"最多允许选中7个哦！"}));
  EXPECT_EQ(text_of(u"编辑框_商品标签"), u"标签1,标签2,标签3,标签4,标签5,标签6,标签7"_qs);
}

TEST_F(ItemEditorWindowTest, ColourAndSizePickerFillTheirBoxes) {
  click(u"按钮_选择商品颜色");  // no schema yet: nothing opens
  EXPECT_TRUE(find<QWidget>(u"画板_选择颜色和尺码")->isHidden());

  log_in();
  choose_category(0);
  find<QLineEdit>(u"编辑框_商品颜色")->setText(u"蓝色"_qs);
  click(u"按钮_选择商品颜色");
  EXPECT_FALSE(find<QWidget>(u"画板_选择颜色和尺码")->isHidden());
  EXPECT_EQ(find<QLabel>(u"标签_商品颜色和尺码")->text(), u"请选择颜色:"_qs);
  EXPECT_EQ(find<QWidget>(u"画板_操作")->width(), 475);
  auto* list = find<QListWidget>(u"选择列表框_商品颜色和尺码");
  ASSERT_EQ(list->count(), 3);
  list->item(0)->setCheckState(Qt::Checked);
  list->item(2)->setCheckState(Qt::Checked);
  click(u"按钮_加入颜色和尺码");
  EXPECT_EQ(text_of(u"编辑框_商品颜色"), u"蓝色,红色,白色"_qs);

  click(u"按钮_选择商品尺码");
  EXPECT_EQ(find<QLabel>(u"标签_商品颜色和尺码")->text(), u"请选择尺码:"_qs);
  ASSERT_EQ(list->count(), 4);
  list->item(3)->setCheckState(Qt::Checked);
  click(u"按钮_加入颜色和尺码");
  EXPECT_EQ(text_of(u"编辑框_商品尺码"), u"XL"_qs);
  click(u"按钮_清空颜色和尺码");
  EXPECT_EQ(text_of(u"编辑框_商品尺码"), QString());
  click(u"按钮_关闭颜色和尺码");
  EXPECT_TRUE(find<QWidget>(u"画板_选择颜色和尺码")->isHidden());
  EXPECT_EQ(find<QWidget>(u"画板_操作")->width(), 590);
}

TEST_F(ItemEditorWindowTest, NewBlankItemAndClearingTheEditor) {
  click(u"按钮_新建商品");  // not logged in: the login check speaks, nothing is added
  EXPECT_EQ(store.count(items::StoreList::Items), 0u);
  log_in();
  choose_category(0);
  click(u"按钮_新建商品");
  ASSERT_EQ(store.count(items::StoreList::Items), 1u);
  EXPECT_EQ(panel.list_model().cell_text(0, 2), "空白商品");
  EXPECT_EQ(hints.back(), u"空白商品已创建"_qs);

  find<QLineEdit>(u"编辑框_商品货号")->setText(u"X1"_qs);
  find<QPlainTextEdit>(u"编辑框_资质介绍")->setPlainText(u"证书"_qs);
  click(u"按钮_清空商品信息");
  EXPECT_EQ(text_of(u"编辑框_商品货号"), QString());
  EXPECT_EQ(text_of(u"编辑框_资质介绍"), QString());
  EXPECT_EQ(hints.back(), u"信息已清空"_qs);
}

// After 保存 the editor shows the record as saved, not as typed: the save's rules take the
// blanks out of the title, give an emptied price 100 and keep each colour once. The boxes
// read what the row holds, and 保存 again writes the same record.
TEST_F(ItemEditorWindowTest, AfterASaveTheEditorShowsTheRecordAsSaved) {
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  log_in();
  choose_category(0);
  store.append(items::StoreList::Items, editor_record("第一条裙子", "@@@"));
  store.append(items::StoreList::Items, editor_record("春季新款修身", "@@@"));
  ItemListView& view = panel.list_view();
  const QModelIndex title_cell = view.model()->index(1, 2);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(title_cell).center());
  QCoreApplication::processEvents();  // the editor takes the row up
  ASSERT_EQ(text_of(u"编辑框_商品标题"), u"春季新款修身"_qs);

  struct Case {
    const char16_t* box;
    bool replace;         // the box's text is replaced, else typed at its end
    const char16_t* typed;
    int field;            // of the record, from 1
    const char* saved;
  };
  const Case cases[] = {
      {u"编辑框_商品标题", false, u" X1", 3, "春季新款修身X1"},
      {u"编辑框_商品价格", true, u"", 7, "100"},
      {u"编辑框_商品颜色", true, u"红，蓝,,红", 10, "红,蓝"},
  };
  for (const Case& c : cases) {
    auto* box = find<QLineEdit>(c.box);
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, c.replace ? Qt::Key_A : Qt::Key_End, c.replace ? Qt::ControlModifier : Qt::NoModifier);
    if (c.replace) QTest::keyClick(box, Qt::Key_Delete);
    // Key by key with the character as the key's text (keyClicks takes ASCII only).
    for (const QChar ch : QString::fromUtf16(c.typed)) {
      QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
  click(u"按钮_保存商品");
  ASSERT_EQ(hints.back(), u"商品已保存"_qs);
  const std::string saved = *store.record(items::StoreList::Items, 1);
  const std::vector<std::string> fields = items::item_record_split(saved);
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.box).toStdString());
    EXPECT_EQ(readable(fields[static_cast<std::size_t>(c.field - 1)]), readable(c.saved));
    EXPECT_EQ(readable(to_gbk(text_of(c.box))), readable(c.saved));
  }
  click(u"按钮_保存商品");
  EXPECT_EQ(readable(*store.record(items::StoreList::Items, 1)), readable(saved));
  EXPECT_EQ(readable(*store.record(items::StoreList::Items, 0)), readable(editor_record("第一条裙子", "@@@")));
}

// A held shift+Down: the keyboard repeats the key while the editor waits to take the
// current row up (the window runs its events in that wait), so presses arrive inside it.
// Once the key is let go the selection runs whole from the first row to the last one
// reached and the editor shows that row. What the seller typed goes where 保存 puts it,
// into the row the editor shows, also when 保存 is pressed while the key is held; a move
// of the current row writes no row.
TEST_F(ItemEditorWindowTest, AHeldShiftDownEndsWithTheSelectionWholeAndTheEditorOnTheLastRow) {
  log_in();
  choose_category(0);
  constexpr int kRows = 40;
  for (int n = 0; n < kRows; ++n) {
    store.append(items::StoreList::Items, editor_record(tavrilo::test::concat("裙子", n), "@@@"));
  }
  std::vector<std::string> expected(store.items().begin(), store.items().end());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  ItemListView& view = panel.list_view();
  select_row(0);
  view.setFocus();

  // The keyboard: the first press, then three repeats arriving in each wait of the window
  // until `wanted` presses came; `in_wait` runs in each wait after them.
  int pressed = 0;
  int wanted = 0;
  std::function<void()> in_wait;
  const auto press = [&](bool repeat) {
    QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier, {}, repeat));
    ++pressed;
  };
  platform::ui_hooks().set_wait([&](std::chrono::microseconds) {
    for (int k = 0; k < 3 && pressed < wanted; ++k) press(true);
    QCoreApplication::processEvents();
    if (in_wait) in_wait();
  });
  const auto editor_on_current_row = [&] {
    return view.current_row() && panel.editor().current_item_index() == static_cast<int>(*view.current_row()) + 1;
  };
  const auto hold = [&](int presses) {
    wanted = pressed + presses;
    press(false);
    for (int turns = 0; turns < 100 && (pressed < wanted || !editor_on_current_row()); ++turns) {
      QCoreApplication::processEvents();
    }
    QTest::keyRelease(&view, Qt::Key_Down, Qt::ShiftModifier);
    QCoreApplication::processEvents();
  };
  const auto rows_from_first_to = [](int last) {
    std::vector<std::size_t> rows;
    for (int row = 0; row <= last; ++row) rows.push_back(static_cast<std::size_t>(row));
    return rows;
  };
  const auto stored = [&] { return std::vector<std::string>(store.items().begin(), store.items().end()); };

  // Typed into the editor and not saved: the key held from row 0 to row 12.
  QTest::keyClicks(find<QLineEdit>(u"编辑框_商品价格"), u"5"_qs);
  hold(12);
  EXPECT_EQ(view.current_row(), 12u);
  EXPECT_EQ(view.selected_rows(), rows_from_first_to(12));
  EXPECT_EQ(panel.editor().current_item_index(), 13);
  EXPECT_EQ(text_of(u"编辑框_商品标题"), u"裙子12"_qs);
  EXPECT_EQ(text_of(u"编辑框_商品价格"), u"99.5"_qs);
  EXPECT_EQ(stored(), expected) << "a move of the current row wrote a row";

  // Typed on row 12, saved while the key is held on to row 24: the row the editor showed
  // gets it, no other.
  QTest::keyClicks(find<QLineEdit>(u"编辑框_商品价格"), u"5"_qs);
  std::vector<int> saved_from;  // the current row of the list when 保存 was pressed
  in_wait = [&] {
    if (!saved_from.empty() || pressed < 18) return;
    saved_from.push_back(static_cast<int>(*view.current_row()));
    click(u"按钮_保存商品");
  };
  hold(12);
  in_wait = nullptr;
  ASSERT_EQ(saved_from.size(), 1u);
  EXPECT_GT(saved_from[0], 12) << "保存 came before the key moved the current row";
  EXPECT_EQ(hints.back(), u"商品已保存"_qs);
  EXPECT_EQ(view.current_row(), 24u);
  EXPECT_EQ(view.selected_rows(), rows_from_first_to(24));
  EXPECT_EQ(text_of(u"编辑框_商品标题"), u"裙子24"_qs);
  expected[12] = editor_record("裙子12", "@@@");
  std::vector<std::string> fields = items::item_record_split(expected[12]);
  fields[6] = "99.55";
  expected[12] = items::item_record_join(fields);
  const std::vector<std::string> now = stored();
  ASSERT_EQ(now.size(), expected.size());
  for (std::size_t row = 0; row < now.size(); ++row) EXPECT_EQ(readable(now[row]), readable(expected[row])) << "row " << row;
}

TEST_F(ItemEditorWindowTest, WorkersReadTheEditorThroughTheGuiThreadUnlessItStoppedAnswering) {
  find<QLineEdit>(u"编辑框_商品标题")->setText(u"窗口里的标题"_qs);
  std::string seen;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    seen = panel.snapshot_source().editor_snapshot().编辑框_商品标题;
    done = true;
  });
  const bool answered = tavrilo::test::process_until([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(seen, "窗口里的标题");

  // The GUI thread is about to wait for its workers: they get an empty snapshot at once.
  panel.snapshot_source().set_answering(false);
  std::thread stopped([&] { seen = panel.snapshot_source().editor_snapshot().编辑框_商品标题; });
  stopped.join();
  EXPECT_EQ(seen, "");
  // On the GUI thread the controls are read directly.
  EXPECT_EQ(panel.snapshot_source().editor_snapshot().编辑框_商品标题, "窗口里的标题");
}

}  // namespace
}  // namespace tavrilo::gui
