/*
 * Tests of the editor's category controls on test::EditorTest, driven by object name. Most tests
 * log in and choose category 0 through the fixture, then use the widgets and check the client's
 * choice snapshot, the stored settings and the texts of the message boxes the fixture records. One
 * test builds the property grid directly, without a login.
 */
#include "gui/editor_fixture.h"

#include "gui/market/category_controls.h"
#include "gui/market/property_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace tavrilo::gui {
namespace {

class CategoryControlsTest : public test::EditorTest {};

TEST_F(CategoryControlsTest, EnterInTheKeywordBoxSearchesAndNextGoesOn) {
  log_in();
  choose_category(0);
  auto* combo = find<QComboBox>(u"组合框_商品分类");
  ASSERT_EQ(combo->count(), 4);
  auto* keyword = find<QLineEdit>(u"编辑框_分类关键词");
  keyword->setText(QStringLiteral("女鞋"));
  // Return alone starts the search: the combo moves to the first match, and that entry's schema
  // loads at once, as the snapshot's cid shows.
  QTest::keyClick(keyword, Qt::Key_Return);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(client.choice().snapshot().category_loaded_cid, "2001");
  // The next button goes on from the current match and passes index 2, landing on the next match
  // at index 3.
  QTest::mouseClick(find<QPushButton>(u"按钮_搜索分类_下一个"), Qt::LeftButton);
  EXPECT_EQ(combo->currentIndex(), 3);
  EXPECT_EQ(client.choice().snapshot().category_loaded_cid, "200201");
  EXPECT_EQ(find<QLabel>(u"标签_属性1")->text(), QStringLiteral("面料"));

  // A keyword of blanks asks for one.
  keyword->setText(QStringLiteral("   "));
  QTest::mouseClick(find<QPushButton>(u"按钮_搜索分类"), Qt::LeftButton);
  EXPECT_EQ(box_texts().back(), "请填写搜索关键词！");
  // The refused search leaves the choice where the last search put it.
  EXPECT_EQ(combo->currentIndex(), 3);
}

TEST_F(CategoryControlsTest, ChoosingAnEntryByHandLoadsItsSchema) {
  log_in();
  choose_category(0);
  auto* combo = find<QComboBox>(u"组合框_商品分类");
  combo->setCurrentIndex(2);
  // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the test
  // emits it itself; that signal loads the schema and stores the index under shangpin/fenlei.
  emit combo->activated(2);
  EXPECT_EQ(client.choice().snapshot().category_loaded_cid, "100101");
  EXPECT_EQ(settings.read_text("shangpin", "fenlei"), "2");
}

TEST_F(CategoryControlsTest, PropertyGridPlacesFiveARowAndHidesEverythingBeforeALoad) {
  PropertyControls& grid = panel.property_controls();
  // Each entry is name|options|codes; the first option becomes the combo's current text.
  grid.category_property_controls_build({"面料|棉|00000"});
  EXPECT_EQ(grid.property_count(), 1);
  EXPECT_EQ(grid.combo(1)->currentText(), QStringLiteral("棉"));

  std::vector<std::string> six;
  for (int i = 1; i <= 6; ++i) six.push_back("属性" + std::to_string(i) + "|默认|00000");
  grid.category_property_controls_build(six);
  ASSERT_EQ(grid.property_count(), 6);
  EXPECT_EQ(grid.label(1)->objectName(), QStringLiteral("标签_属性1"));
  // The sixth property starts a second row: its label goes back to x 10 and drops from y 26 to y
  // 61, 35 pixels down; each combo sits 60 pixels right of its label and 1 pixel above it.
  EXPECT_EQ(grid.label(6)->geometry().topLeft(), QPoint(10, 61));
  EXPECT_EQ(grid.combo(6)->geometry().topLeft(), QPoint(70, 60));
  EXPECT_EQ(grid.label(5)->geometry().topLeft(), QPoint(790, 26));
  EXPECT_EQ(grid.combo(5)->geometry().topLeft(), QPoint(850, 25));
  EXPECT_EQ(grid.combo(6)->currentText(), QStringLiteral("默认"));
  EXPECT_TRUE(grid.combo(6)->isEditable());

  // Clearing leaves the controls in the panel, since find still reaches them by name, but hides
  // them.
  grid.category_property_controls_clear();
  EXPECT_EQ(grid.property_count(), 0);
  EXPECT_TRUE(find<QLabel>(u"标签_属性1")->isHidden());
  EXPECT_TRUE(find<QComboBox>(u"组合框_商品属性1")->isHidden());
}

TEST_F(CategoryControlsTest, AFailedLoadAfterAGoodOneLeavesNoPropertyControlShown) {
  log_in();
  choose_category(0);
  ASSERT_EQ(panel.property_controls().property_count(), 4);
  // Entry 1 is refused with a reason; its load must drop the four controls of the good load and
  // show that reason in a box.
  market.with_state([](fakes::FakeMarketState& state) { state.refused_cids["2001"] = "类目已下线"; });
  client.categories().combo_select(1);
  client.choice().category_schema_load();
  EXPECT_EQ(panel.property_controls().property_count(), 0);
  EXPECT_TRUE(find<QComboBox>(u"组合框_商品属性1")->isHidden());
  EXPECT_EQ(box_texts().back(), "类目已下线");
}

TEST_F(CategoryControlsTest, ShopCategoriesAndLoginControls) {
  log_in();
  choose_category(0);
  client.choice().menu_fetch_shop_categories();
  auto* shop = find<QListWidget>(u"选择列表框_店铺分类");
  ASSERT_EQ(shop->count(), 2);
  EXPECT_EQ(shop->item(0)->text(), QStringLiteral("新品上架"));
  EXPECT_EQ(shop->item(0)->checkState(), Qt::Unchecked);
  // The session check showed the shop's name.
  EXPECT_EQ(find<QLabel>(u"标签_店名")->text(), QStringLiteral("小美的店"));
  EXPECT_EQ(find<QLabel>(u"标签_当前登录账号")->text(), QStringLiteral("账号:"));
  QTest::mouseClick(find<QPushButton>(u"按钮_登录店铺"), Qt::LeftButton);
  // A login while already logged in gets a box and no new login.
  EXPECT_EQ(box_texts().back(), "已经登录过了！");
}

}  // namespace
}  // namespace tavrilo::gui
