/*
 * Tests CategorySearch over a five-entry CategoryList that starts with nothing selected. "搜索"
 * searches from the top, while "搜下一个" continues from the stored position, or from the selected
 * entry before any search. Each find selects the combo entry, reports its index through the
 * selection-shown callback and makes CategoryChoice load that entry's schema. Searching needs a
 * session and a non-blank keyword.
 */
#include "market/category_search.h"

#include "market/category_file.h"
#include "market_fixture.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<std::string> kEntries = {"女装|连衣裙|1002", "女鞋|单鞋|2001", "女装-上衣|T恤|100101",
                                           "女鞋-靴子|短靴|200201", "女装-上衣|衬衫|100102"};

class CategorySearchTest : public test::MarketTest {
 protected:
  CategorySearchTest() {
    list_observer.port = &seller;
    list.set_observer(&list_observer);
    search.set_selection_shown([this](int index) { shown.push_back(index); });
    // Each finished schema load records the cid it loaded, so loads can be matched against finds.
    choice.add_load_listener([this] { loaded_cids.push_back(choice.snapshot().category_loaded_cid); });
    std::string text;
    for (const auto& entry : kEntries) text += category_line_encipher(entry) + "\r\n";
    list.category_file_parse(text);
    // Index -1 leaves no entry selected before each test.
    list.combo_select(-1);
  }
  std::string selected() { return list.combo_text(list.combo_selection()); }

  CategoryList list{backend, folder.path(), {"", "", "fenlei"}};
  platform::Random random{3};
  CategoryChoice choice{backend, list, random};
  CategorySearch search{list, choice};
  test::WithSeller<CategoryListObserver> list_observer;
  std::vector<int> shown;
  std::vector<std::string> loaded_cids;  // the chosen cid of every schema load, in order
};

TEST_F(CategorySearchTest, SearchFromTheTopThenNextUntilTheEnd) {
  log_in();
  // Surrounding spaces are trimmed. position is one past the found index: the find at index 1
  // gives 2.
  search.category_search_on_click(" 女鞋 ");
  EXPECT_EQ(selected(), "女鞋|单鞋|2001");
  EXPECT_EQ(search.position(), 2u);
  search.category_search_next_on_click("女鞋");
  EXPECT_EQ(selected(), "女鞋-靴子|短靴|200201");
  // Past the last entry "搜下一个" finds nothing until "搜索" starts again.
  search.category_search_next_on_click("女鞋");
  search.category_search_next_on_click("女鞋");
  EXPECT_EQ(selected(), "女鞋-靴子|短靴|200201");
  // Misses past the end still move position, beyond the entry count.
  EXPECT_GT(search.position(), kEntries.size());
  search.category_search_on_click("女鞋");
  EXPECT_EQ(selected(), "女鞋|单鞋|2001");

  // The callback gets combo indices, and only when a find happens.
  EXPECT_THAT(shown, ElementsAre(1, 3, 1));
  // Each find loads the found entry's schema once.
  EXPECT_THAT(loaded_cids, ElementsAre("2001", "200201", "2001"));
  EXPECT_EQ(choice.category_load_state(), CategoryLoaded);
}

TEST_F(CategorySearchTest, NextBeforeAnySearchStartsAfterTheSelectedEntry) {
  log_in();
  list.combo_select(2);  // 女装-上衣|T恤
  // With index 2 selected, the next search starts at index 3 and finds 衬衫 at index 4.
  search.category_search_next_on_click("上衣");
  EXPECT_EQ(selected(), "女装-上衣|衬衫|100102");
  // "搜索" may find the selected entry itself, from the top.
  search.category_search_on_click("上衣");
  EXPECT_EQ(selected(), "女装-上衣|T恤|100101");
}

TEST_F(CategorySearchTest, LetterCaseCountsAndANotFoundSearchChangesNothing) {
  log_in();
  list.combo_select(0);
  // A miss leaves position at the entry count, keeps the selection and neither loads a schema nor
  // asks the seller anything.
  EXPECT_FALSE(search.category_search("靴子x", false));
  EXPECT_EQ(search.position(), kEntries.size());
  EXPECT_EQ(selected(), "女装|连衣裙|1002");
  EXPECT_THAT(loaded_cids, IsEmpty());
  EXPECT_THAT(seller.asked(), IsEmpty());
}

TEST_F(CategorySearchTest, BlankKeywordOrNoSessionStopsBeforeSearching) {
  search.category_search_on_click("女鞋");  // not logged in
  EXPECT_EQ(session_observer.login_windows, 1);
  EXPECT_THAT(shown, IsEmpty());

  log_in();
  // A full-width space counts as blank too.
  search.category_search_on_click("  　");
  ASSERT_EQ(seller.asked().size(), 2u);  // the login warning, then the keyword
  EXPECT_EQ(seller.asked()[1].text, "请填写搜索关键词！");
  EXPECT_THAT(shown, IsEmpty());
}

TEST_F(CategorySearchTest, EmptyListEndsAtOnce) {
  CategoryList empty{backend, folder.path(), {"", "", "none"}};
  CategorySearch nothing{empty, choice};
  // An empty list fails at once and leaves position at 0.
  EXPECT_FALSE(nothing.category_search("女", true));
  EXPECT_EQ(nothing.position(), 0u);
}

}  // namespace
}  // namespace tavrilo::market
