/*
 * Tests market_category_tree_crawl on the fake market. It asks the top-level category endpoint
 * once, then walks subCategory depth-first, and writes each leaf as an enciphered "parent
 * path|name|cid" line. Each entry also goes to an optional progress callback, and the crawl
 * returns the number of entries written. The fixture logs in and puts the cookie on the backend
 * session. entries() reads the file back deciphered, and asked_cids() lists the cids of
 * subCategory calls in order.
 */
#include "market/category_tree_crawl.h"

#include "market/category_file.h"
#include "market_fixture.h"
#include "platform/program_folder.h"
#include "support/concat.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CrawlTest : public test::MarketTest {
 protected:
  CrawlTest() { backend.session().set_cookie(log_in()); }

  std::filesystem::path file() const { return folder.path() / "fenlei.txt"; }
  // The file's lines unscrambled.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    const std::string text = platform::read_file(file()).value_or("");
    for (const std::string& line : split_fields(text, "\r\n")) {
      // The file ends in CR LF, so splitting leaves an empty last field that is skipped.
      if (line.empty()) continue;
      out.push_back(category_line_decipher(line));
    }
    return out;
  }
  std::vector<std::string> asked_cids() const {
    std::vector<std::string> cids;
    for (const auto& call : market.calls(MarketHost::backend, "/pcx/item/subCategory")) {
      cids.push_back(call.query_value("cid"));
    }
    return cids;
  }
};

TEST_F(CrawlTest, WritesEveryLeafDepthFirstAndNeverAsksBelowTheFifthLevel) {
  std::vector<std::string> progress;
  const int written = market_category_tree_crawl(backend, file(), [&](const std::string& e) { progress.push_back(e); });
  // Parent names are joined with "-" before the leaf's own name and cid. Depth-first order puts
  // the whole 上衣 subtree before 连衣裙.
  const std::vector<std::string> expected = {
      "女装-上衣|T恤|100101",
      "女装-上衣-衬衫|长袖衬衫|10010201",
      "女装-上衣-衬衫-短袖衬衫|雪纺短袖|1001020201",
      "女装|连衣裙|1002",
      "女鞋|单鞋|2001",
      "女鞋-靴子|短靴|200201",
  };
  EXPECT_EQ(written, 6);
  EXPECT_EQ(entries(), expected);
  EXPECT_EQ(progress, expected);
  // 1 + the categories on levels 1 to 4; 包包 (no children) writes nothing.
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/category"), 1u);
  // 10010202 is asked at level 4, but its child 1001020201 on level 5 is not. 30 is asked and
  // returns no children.
  EXPECT_THAT(asked_cids(), ElementsAre("10", "1001", "100101", "100102", "10010201", "10010202", "1002", "20",
                                        "2001", "2002", "200201", "30"));

  const auto top = market.calls(MarketHost::backend, "/pcx/item/category")[0].request;
  EXPECT_EQ(top.query, "_ajax=1");
  EXPECT_EQ(top.header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(top.header("Accept"), "application/json, text/javascript, */*; q=0.01");
  EXPECT_EQ(top.header("Referer"), "http://seller.shop.example/pcx/itemmanager/item/category");
  EXPECT_EQ(top.header("Host"), "seller.shop.example");
  // The Host header appears exactly once on the request.
  EXPECT_EQ(top.header_count("Host"), 1u);
  // Lines are scrambled under the category key, each ended by CR LF.
  const std::string text = platform::read_file(file()).value_or("");
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_EQ(text.substr(0, text.find("\r\n")), category_line_encipher(expected[0]));
}

TEST_F(CrawlTest, FailedTopLevelWritesNothingAndAFailedSubLevelMakesALeaf) {
  market.fail_next(MarketHost::backend, "/pcx/item/category", fakes::empty_answer());
  // A failed top level returns 0 and never creates the file.
  EXPECT_EQ(market_category_tree_crawl(backend, file()), 0);
  EXPECT_FALSE(std::filesystem::exists(file()));

  // A top-level category whose children cannot be had writes nothing.
  market.with_state([](fakes::FakeMarketState& s) { s.category_tree.resize(1); });
  market.fail_next(MarketHost::backend, "/pcx/item/subCategory", fakes::empty_answer());
  EXPECT_EQ(market_category_tree_crawl(backend, file()), 0);

  // 上衣's children cannot be had: it is written as a level-2 leaf with its own cid.
  market.route(MarketHost::backend, "/pcx/item/subCategory", [](fakes::FakeMarket& m, const fakes::MarketCall& call) {
    if (call.query_value("cid") == "1001") return fakes::error_answer(500);
    const auto* parent = fakes::find_category(m.state().category_tree, call.query_value("cid"));
    std::string list;
    for (const auto& child : parent ? parent->children : std::vector<fakes::FakeCategory>{}) {
      if (!list.empty()) list += ",";
      list += ::tavrilo::test::concat("{\"cid\":\"", child.cid, "\",\"name\":", fakes::json_string(child.name),
                           ",\"isLeaf\":false}");
    }
    return fakes::json_answer(fakes::backend_json(1001, "正常", "{\"categories\":[" + list + "]}"));
  });
  EXPECT_EQ(market_category_tree_crawl(backend, file()), 2);
  // The file is rewritten, not appended to: only this crawl's two lines remain.
  EXPECT_THAT(entries(), ElementsAre("女装|上衣|1001", "女装|连衣裙|1002"));
}

TEST_F(CrawlTest, ChildWithoutACommaAfterItsNameGivesAnEmptyNameField) {
  market.with_state([](fakes::FakeMarketState& s) { s.category_tree = {{"10", "女装", {{"1002", "连衣裙", {}}}}}; });
  market.route(MarketHost::backend, "/pcx/item/subCategory", [](fakes::FakeMarket&, const fakes::MarketCall& call) {
    if (call.query_value("cid") != "10") return fakes::json_answer(fakes::backend_json(1001, "正常", "{\"categories\":[]}"));
    // The name is the child's last field with no comma after it, so the name comes out empty while
    // the cid is still read.
    return fakes::json_answer(
        fakes::backend_json(1001, "正常", "{\"categories\":[{\"cid\":\"1002\",\"name\":" + fakes::json_string("连衣裙") + "}]}"));
  });
  EXPECT_EQ(market_category_tree_crawl(backend, file()), 1);
  EXPECT_THAT(entries(), ElementsAre("女装||1002"));
}

TEST_F(CrawlTest, WithoutASessionNothingIsWritten) {
  backend.session().set_cookie("mls_session=gone");
  // A stale cookie writes nothing. The read treats a missing file as empty text.
  EXPECT_EQ(market_category_tree_crawl(backend, file()), 0);
  EXPECT_THAT(entries(), IsEmpty());
}

}  // namespace
}  // namespace tavrilo::market
