/*
 * Tests of the category list: a file of enciphered lines parent|name|cid. It is read at start, or
 * else fetched from the maker service or replaced by the built-in list, and saved with a trailing
 * CRLF. The list fills a combo box through its observer, keeps the selected row in the config and
 * chooses items by cid. It can also rebuild its file by crawling the back-end's category tree, or
 * fetch the shop's own categories. A recording observer plus a fake maker service and market let
 * each test count requests and check what was shown and written.
 */
#include "market/category_list.h"

#include "market/category_file.h"
#include "market/category_schema.h"
#include "market/market_texts.h"
#include "market_fixture.h"
#include "platform/program_folder.h"
#include "web/record_scrambler.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Records each observer call; selected starts at -2, so a test can tell a combo never shown from
// one shown without a selection, which reports -1.
struct RecordingListObserver : test::WithSeller<CategoryListObserver> {
  std::vector<std::string> combo;
  int selected = -2;
  std::vector<std::string> events;
  std::vector<std::string> progress;
  std::vector<std::string> shop_names;
  int shop_shown = 0;
  void category_combo_shown(const std::vector<std::string>& entries, int s) override {
    combo = entries;
    selected = s;
    events.push_back("combo " + std::to_string(entries.size()));
  }
  void category_update_shown(bool running) override { events.push_back(running ? "running" : "done"); }
  void category_update_progress(const std::string& entry) override { progress.push_back(entry); }
  void shop_categories_shown(const std::vector<std::string>& names) override {
    shop_names = names;
    ++shop_shown;
  }
};

// Enciphers each entry and joins them with CRLF, none after the last; saved files end with one
// more CRLF.
std::string category_text(const std::vector<std::string>& entries, std::string_view key = kCategoryFileKey) {
  std::string text;
  for (const auto& entry : entries) text += (text.empty() ? "" : "\r\n") + web::encipher_text(entry, key);
  return text;
}

const std::vector<std::string> kOldEntries = {"女装|连衣裙|1002", "女鞋|单鞋|2001", "包包|钱包|3001"};

class CategoryListTest : public test::MarketTest {
 protected:
  // The observer gets the seller port before it is attached, so its first callback already has
  // one.
  CategoryListTest() {
    observer.port = &seller;
    list.set_observer(&observer);
  }

  // The file name is the source's stem plus .txt.
  std::filesystem::path file() const { return folder.path() / "fenlei.txt"; }
  void write_file(const std::string& text) const { platform::write_file_atomically(file(), text); }
  std::string file_text() const { return platform::read_file(file()).value_or("<missing>"); }
  // Declared before list, which is built from it, so it is initialized first.
  CategoryFileSource source{"http://maker.shop.example/", "zqvapp/", "fenlei"};
  CategoryList list{backend, folder.path(), source};
  RecordingListObserver observer;
};

TEST_F(CategoryListTest, BuiltInListUnscramblesUnderTheKeyTheServiceSharesAndItsStartIsTheDataMarker) {
  // The built-in key must equal the key the maker service settings hold.
  EXPECT_EQ(kCategoryFileKey, web::MakerServiceSettings{}.category_file_key);
  list.category_file_parse(category_default_text());
  const auto entries = list.category_entries();
  ASSERT_THAT(entries, SizeIs(25));
  for (const auto& entry : entries) EXPECT_THAT(category_entry_fields(entry), SizeIs(3)) << tavrilo::test::readable(entry);
  // The first four characters of an enciphered line form the data marker, checked on the built-in
  // text and on a freshly enciphered entry.
  EXPECT_EQ(category_data_marker(), category_default_text().substr(0, 4));
  EXPECT_EQ(category_data_marker(), category_line_encipher(entries[0]).substr(0, 4));
}

TEST_F(CategoryListTest, MissingFileIsDownloadedOrReplacedByTheBuiltInListAndSaved) {
  enum class Service { lists, no_list, missing };
  struct Case {
    const char* name;
    Service service;
    std::vector<std::string> expected;
    std::size_t service_calls;
  };
  const std::vector<std::string> served = {"女装|衬衫|7", "女鞋|靴子|8"};
  const std::vector<std::string> built_in = [] {
    std::vector<std::string> out;
    for (const auto& line : split_fields(category_default_text(), "\r\n")) out.push_back(category_line_decipher(line));
    return out;
  }();
  const Case cases[] = {
      {"service lines", Service::lists, served, 1},
      {"answer without the marker, asked twice", Service::no_list, built_in, 2},
      {"service missing", Service::missing, built_in, 2},  // last: its route stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    // Each pass starts without a file; only the lists case has the service serve lines.
    maker_service.set_category_entries("fenlei", c.service == Service::lists ? served : std::vector<std::string>{});
    // A page without the data marker counts as no list.
    if (c.service == Service::no_list) maker_service.set_raw_answer("/zqvapp/zujian/fenlei.php", "<p>busy</p>");
    if (c.service == Service::missing) {
      maker.route("/zqvapp/zujian/fenlei.php", [](const fakes::RecordedRequest&) { return fakes::error_answer(404); });
    }
    const std::size_t before = maker.request_count();
    list.category_data_load(LoadCategoryFile);
    EXPECT_EQ(list.category_entries(), c.expected);
    EXPECT_EQ(observer.combo, c.expected);
    // Both failing cases ask the service twice before falling back to the built-in list; a served
    // list needs one request.
    EXPECT_EQ(maker.request_count() - before, c.service_calls);
    const std::string saved = file_text();
    EXPECT_TRUE(saved.ends_with("\r\n"));
    // Whatever list was used is saved enciphered with a trailing CRLF.
    EXPECT_EQ(saved, category_text(c.expected) + "\r\n");
  }
  // The next start reads the file and asks nobody.
  const std::size_t before = maker.request_count();
  // The file now exists, so loading makes no request.
  list.category_data_load(LoadCategoryFile);
  EXPECT_EQ(maker.request_count(), before);
}

TEST_F(CategoryListTest, CategoryFileNameMustBeAPlainNameInsideTheProgramFolder) {
  // Refused are stems that leave the folder, name a subfolder or an absolute path, are empty, hold
  // a blank, carry an extension or use non-ASCII letters.
  for (const char* stem : {"../escape", "sub/fenlei", "/tmp/fenlei", "..", "", "fen lei", "fenlei.txt", "分类"}) {
    SCOPED_TRACE(stem);
    CategoryList bad(backend, folder.path() / "home", {source.service_base, source.service_path, stem});
    bad.category_data_load(LoadCategoryFile);
    EXPECT_FALSE(bad.category_file().has_value());
    EXPECT_THAT(bad.category_entries(), SizeIs(25));  // the built-in list still serves
  }
  // Refused stems make no request and create no file or folder, not even the list's own home
  // folder.
  EXPECT_EQ(maker.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "home"));
  // Letters, digits, hyphens and underscores pass.
  for (const char* stem : {"fenlei", "Fen-lei_2016", "A"}) EXPECT_TRUE(category_file_stem_valid(stem)) << stem;
}

TEST_F(CategoryListTest, ParseSkipsForeignLinesKeepsTheListOnBlankTextAndSelectsTheSavedEntry) {
  // Lines enciphered under another key, and blank lines, are skipped, so only the three own
  // entries remain.
  write_file(category_text({kOldEntries[0]}) + "\r\n" + web::encipher_text("外人|条目|9", "OtherKey123456") + "\r\n\r\n" +
             category_text({kOldEntries[1], kOldEntries[2]}) + "\r\n");
  list.category_data_load(LoadCategoryFile);
  EXPECT_EQ(list.category_entries(), kOldEntries);

  // Blank text leaves the current list as it was.
  list.category_file_parse(" \r\n ");
  EXPECT_EQ(list.combo_entries(), kOldEntries);

  struct Case {
    const char* saved;  // nullptr: no key
    int expected;
  };
  // The saved row is used only when it is a number inside the list. With three entries, 3, -1 and
  // abc all fall back to 0.
  const Case cases[] = {{nullptr, 0}, {"2", 2}, {"3", 0}, {"-1", 0}, {"abc", 0}, {"1", 1}};
  for (const Case& c : cases) {
    config.write_text("shangpin", "fenlei", c.saved ? c.saved : "");
    list.category_file_parse(category_text(kOldEntries));
    EXPECT_EQ(list.combo_selection(), c.expected) << (c.saved ? c.saved : "missing");
    EXPECT_EQ(observer.selected, c.expected);
  }

  // A text of foreign lines alone empties the combo and leaves no selection, -1.
  list.category_file_parse(web::encipher_text("外人|条目|9", "OtherKey123456"));
  EXPECT_THAT(list.combo_entries(), IsEmpty());
  EXPECT_EQ(list.combo_selection(), -1);
}

TEST_F(CategoryListTest, ACategoryIsChosenByItsCidOrRefusedWithTheSelectionKept) {
  const std::vector<std::string> entries = {"女装|连衣裙|1002", "女鞋|单鞋|2001", "坏条目|1003",
                                            "女装-上衣|T恤|100101", "女鞋-靴子|短靴|2001", "女装|2002|3001"};
  list.category_file_parse(category_text(entries));
  struct Case {
    const char* what;
    std::string cid;
    std::optional<int> chosen;  // nothing: refused
  };
  const Case cases[] = {
      {"a cid in the list", "100101", 3},
      {"the first item of a cid listed twice", "2001", 1},
      {"the last item", "3001", 5},
      {"a cid that is another's beginning", "1001", std::nullopt},
      {"a cid that only a name carries", "2002", std::nullopt},
      {"the second field of an item that lacks its third", "1003", std::nullopt},
      {"a cid with blanks around it", " 1002", std::nullopt},
      {"an empty cid", "", std::nullopt},
  };
  // Only an exact, untrimmed whole third field matches: no prefix, no name and no second field of
  // a two-field entry. For duplicates the first row wins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from row 0, so a refusal shows as the selection staying 0.
    list.combo_select(0);
    EXPECT_EQ(list.combo_select_cid(c.cid), c.chosen);
    EXPECT_EQ(list.combo_selection(), c.chosen.value_or(0));
  }

  // The chosen item is the choice everything after reads: its cid, its fields, the saved row.
  platform::Random random{1};
  // CategoryChoice reads the list's selection, so the cid chosen here is what it reports.
  CategoryChoice choice{backend, list, random};
  ASSERT_EQ(list.combo_select_cid("100101"), 3);
  EXPECT_EQ(choice.category_selected_cid(), "100101");
  EXPECT_THAT(list.current_category(), ElementsAre("女装-上衣", "T恤", "100101"));
  // The chosen row is saved as its index.
  EXPECT_EQ(config.read_text("shangpin", "fenlei"), "3");

  // A refusal leaves the choice as it was, also while a rebuild has emptied the list.
  EXPECT_EQ(list.combo_select_cid("999999"), std::nullopt);
  EXPECT_EQ(choice.category_selected_cid(), "100101");
  // Foreign lines empty the list; a refusal then keeps the selection at -1.
  list.category_file_parse(web::encipher_text("外人|条目|9", "OtherKey123456"));
  EXPECT_EQ(list.combo_select_cid("9"), std::nullopt);
  EXPECT_EQ(list.combo_selection(), -1);
}

TEST_F(CategoryListTest, RebuildReplacesTheFileWithTheCrawledTree) {
  log_in();
  write_file(category_text(kOldEntries) + "\r\n");
  list.category_data_load(LoadCategoryFile);
  observer.events.clear();

  list.menu_rebuild_categories();
  const std::vector<std::string> crawled = {
      "女装-上衣|T恤|100101",   "女装-上衣-衬衫|长袖衬衫|10010201", "女装-上衣-衬衫-短袖衬衫|雪纺短袖|1001020201",
      "女装|连衣裙|1002",       "女鞋|单鞋|2001",                   "女鞋-靴子|短靴|200201"};
  EXPECT_EQ(list.category_entries(), crawled);
  EXPECT_EQ(list.combo_entries(), crawled);
  EXPECT_EQ(file_text(), category_text(crawled) + "\r\n");
  EXPECT_EQ(observer.progress, crawled);
  EXPECT_EQ(seller.pumps(), crawled.size());  // the windows stay alive through the crawl
  // The combo is emptied when the crawl starts and filled once at its end, between the running and
  // done notices.
  EXPECT_THAT(observer.events, ElementsAre("running", "combo 0", "combo 6", "done"));
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kCategoryUpdateDone)));
  EXPECT_FALSE(list.category_update_running());
  // No fenlei.txt.new is left behind once the rebuild ends.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "fenlei.txt.new"));
}

TEST_F(CategoryListTest, FailedRebuildKeepsTheOldFileAndListAndSaysSo) {
  log_in();
  const std::string old_text = category_text(kOldEntries) + "\r\n";
  write_file(old_text);
  config.write_text("shangpin", "fenlei", "1");
  list.category_data_load(LoadCategoryFile);

  // One 502 on the category tree fails the rebuild; file, list, saved selection and combo stay as
  // before.
  market.fail_next(MarketHost::backend, "/pcx/item/category", fakes::error_answer(502));
  list.category_data_load(RebuildCategoryFile);
  EXPECT_EQ(file_text(), old_text);
  EXPECT_EQ(list.combo_entries(), kOldEntries);
  EXPECT_EQ(list.combo_selection(), 1);
  EXPECT_EQ(observer.combo, kOldEntries);
  EXPECT_THAT(box_texts(), ElementsAre(std::string(kCategoryUpdateFailed)));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "fenlei.txt.new"));

  // Without a session the rebuild does not start at all.
  config.write_text("mogujie", "cookie", "");
  // With an empty cookie the rebuild opens a login window instead, so the tree is still asked just
  // once.
  list.menu_rebuild_categories();
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/category"), 1u);
  EXPECT_EQ(session_observer.login_windows, 1);
}

TEST_F(CategoryListTest, ShopCategoriesAreFetchedSavedAndReadAtTheNextStart) {
  log_in();
  backend.session().set_cookie(config.read_text("mogujie", "cookie"));
  // Without a chosen category the shop categories are not fetched.
  list.category_data_load(FetchShopCategories);  // no category chosen yet
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcnew/item/add"), 0u);

  list.set_current_category({"女装", "连衣裙", "1002"});
  list.category_data_load(7);  // any other kind fetches
  const auto fetched = market.calls(MarketHost::backend, "/pcnew/item/add");
  ASSERT_THAT(fetched, SizeIs(1));
  // The fetch names the current category by its cid, the entry's third field.
  EXPECT_EQ(fetched[0].query_value("cid"), "1002");
  EXPECT_THAT(list.shop_category_ids(), ElementsAre("11", "12"));
  EXPECT_THAT(list.shop_category_names(), ElementsAre("新品上架", "热卖推荐"));
  EXPECT_THAT(observer.shop_names, ElementsAre("新品上架", "热卖推荐"));
  const std::string saved = platform::read_file(folder.path() / "mlsshopcategory.txt").value_or("");
  EXPECT_TRUE(saved.ends_with("\r\n"));

  // A failed fetch keeps the saved page and the list.
  market.fail_next(MarketHost::backend, "/pcnew/item/add", fakes::empty_answer());
  // An empty answer counts as a failure: the saved page and the two names stay.
  list.category_data_load(FetchShopCategories);
  EXPECT_EQ(platform::read_file(folder.path() / "mlsshopcategory.txt").value_or(""), saved);
  EXPECT_THAT(list.shop_category_names(), SizeIs(2));

  // A new list reading the saved page shows the same names.
  CategoryList next_start(backend, folder.path(), source);
  RecordingListObserver next_observer;
  next_start.set_observer(&next_observer);
  next_start.category_data_load(LoadShopCategories);
  EXPECT_THAT(next_observer.shop_names, ElementsAre("新品上架", "热卖推荐"));
}

TEST_F(CategoryListTest, ShopCategoriesThatDoNotPairUpLeaveTheListBox) {
  std::string page = "\"showName\":\"选择分类\",\"values\":[{\"id\":\"1\",\"name\":\"甲\"},{\"id\":\"2\",\"name\":\"乙\"}],\"group\":1";
  // Two ids paired with two names are shown once.
  list.shop_categories_parse(page);
  EXPECT_EQ(observer.shop_shown, 1);
  std::string unpaired =
      "\"选择分类\",\"values\":[{\"id\":\"1\",\"name\":\"甲\"},{\"id\":\"2\",\"name\":\"乙\"},{\"id\":\"3\"}],\"group\"";
  // Three ids but two names: the lists stay as parsed, but the observer is not called, so the box
  // keeps the earlier names.
  list.shop_categories_parse(unpaired);
  EXPECT_THAT(list.shop_category_ids(), SizeIs(3));
  EXPECT_THAT(list.shop_category_names(), SizeIs(2));
  EXPECT_EQ(observer.shop_shown, 1);
  EXPECT_THAT(observer.shop_names, ElementsAre("甲", "乙"));
  EXPECT_THAT(unpaired, ::testing::StartsWith(",\"values\""));  // the page becomes the part cut from it
}

}  // namespace
}  // namespace tavrilo::market
