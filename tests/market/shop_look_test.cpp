// The shop look against the fake goods list: by id, title and code, through the filters and
// through the whole shop read once, and every way a goods list can fail to answer whole.

#include "market/shop_look.h"

#include "fakes/fake_market_shelf.h"
#include "market_fixture.h"
#include "platform/clock.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::market {
namespace {

using fakes::FakeGoods;
using fakes::FakeShelfState;
using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Place = FakeGoods::Place;
using tavrilo::test::readable;

class ShopLookTest : public test::MarketTest {
 protected:
  ShopLookTest() { backend.session().set_cookie(log_in()); }
};

// ---- looking an item up ----------------------------------------------------------------------

// An item looked up by its id or its title, and the listings the look finds.
struct LookCase {
  const char* what;
  std::string id;
  std::string title;
  std::vector<std::string> found;
};

// An item is looked up through the goods list's own filters (its id, or its title sent in
// UTF-8) in both lists, and what comes back is compared as the shop shows titles: the
// title search also gives longer titles that hold the one sought. The look ends at the
// first listing found.
TEST_F(ShopLookTest, AnItemIsLookedUpByItsIdOrTitleAndWhatComesBackCompared) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods.clear();
    const std::pair<const char*, const char*> titles[] = {
        {"900001", "连衣裙"}, {"900002", "新款连衣裙"}, {"900003", "连衣裙 "}, {"900004", "连衣裙两件套"}};
    for (const auto& [id, title] : titles) {
      FakeGoods g;
      g.item_id = id;
      g.title = title;
      g.place = std::string_view(id) == "900003" ? Place::warehouse : Place::on_sale;
      s.goods.push_back(g);
    }
  });
  const LookCase cases[] = {
      {"an id on sale", "900002", "", {"900002"}},
      {"an id in the warehouse", "900003", "", {"900003"}},
      {"an id the shop lacks", "900009", "", {}},
      {"a title, found on sale first", "", "连衣裙", {"900001"}},
      {"a title only inside others", "", "两件套", {}},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.what);
    market.forget_calls();
    const ShopLook look = shop_look_up(backend, c.id, c.title);
    EXPECT_TRUE(look.complete);
    EXPECT_FALSE(look.filter_ignored);
    EXPECT_EQ(look.found, c.found);
    const auto calls = market.calls(MarketHost::backend, "/pcx/item/list");
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
      EXPECT_EQ(call.query_value("itemId"), c.id);
      EXPECT_EQ(web::gbk_from_utf8_bytes(call.query_value("goodsName")), c.title);
    }
  }
}

// Titles as the shop may give them back: with HTML entities, padded, with runs of blanks
// (the full-width space among them) folded. Each spelling of the fake gives back the text
// of the title as saved.
TEST(ShopTitleKey, TitlesAreComparedAsTheShopShowsThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"连衣裙", "连衣裙"},
      {"  连衣裙 \xA1\xA1", "连衣裙"},
      {"A&amp;B &lt;新&gt; &quot;款&quot; It&#39;s &apos;", "A&B <新> \"款\" It's '"},
      {"春季&nbsp;&nbsp;新款&#160;女装", "春季 新款 女装"},
      {"春季\xA1\xA1 \t新款\r\n女装", "春季 新款 女装"},
      {"&#x8FDE;&#34915;裙", "连衣裙"},
      {"AT&T; a & b &unknown; &#;", "AT&T; a & b &unknown; &#;"},
      {"", ""},
  };
  for (const auto& [given, key] : cases) EXPECT_EQ(readable(shop_title_key(given)), readable(key)) << readable(given);

  for (const std::string title : {"春季 新款  连衣裙 & 外套 <韩版> 'A'", "\xA1\xA1半身裙\xA1\xA1 \xA1\xA1百褶"}) {
    for (const auto spelling : {fakes::FakeTitleSpelling::as_saved, fakes::FakeTitleSpelling::entities,
                                fakes::FakeTitleSpelling::padded, fakes::FakeTitleSpelling::blanks_folded}) {
      EXPECT_EQ(readable(shop_title_key(fakes::fake_title_spelled(title, spelling))), readable(shop_title_key(title)))
          << readable(fakes::fake_title_spelled(title, spelling));
    }
  }
}

// A list is paged to its end however long it is, and ends at its empty list; a look that
// cannot finish says where and why.
TEST_F(ShopLookTest, AListIsPagedToItsEndAndALookCutShortSaysWhere) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    for (int n = 0; n < 65; ++n) {
      FakeGoods g;
      g.item_id = std::to_string(700000 + n);
      g.title = "连衣裙" + std::to_string(n);
      s.goods.push_back(g);
    }
  });
  // The list on sale holds none of them; the warehouse holds the 65 on 22 pages of 3.
  ShopLook whole = shop_look_up(backend, {}, "连衣裙");
  EXPECT_TRUE(whole.complete);
  EXPECT_TRUE(whole.found.empty());
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 1u + 22u + 1u);

  market.forget_calls();
  const ShopLook found = shop_look_up(backend, {}, "连衣裙3");
  EXPECT_THAT(found.found, ElementsAre("700003"));
  EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 1u + 1u) << "ends where it is found";

  ShopLookBounds bounds;
  bounds.most_listings = 10;
  const ShopLook cut = shop_look_up(backend, {}, "连衣裙", {}, bounds);
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.where, "仓库中的商品第4页");
  EXPECT_EQ(cut.request_failure, "商品列表没有尽头（已读12件）");

  market.fail_next(MarketHost::backend, "/pcx/item/list", fakes::error_answer(500), 2);
  const ShopLook failed = shop_look_up(backend, "100001", {});
  EXPECT_FALSE(failed.complete);
  EXPECT_EQ(failed.where, "出售中的商品第1页");
  EXPECT_EQ(failed.request_failure, "HTTP 500");
}

// The goods list as back-ends keep it: filters matching a part of the title, the whole
// title or nothing at all; titles given back as saved, escaped, padded or folded; pages past
// the last empty or the last again. The look finds what the shop holds, finds a missing
// item missing, ends on a page repeating the one before, and tells a back-end that ignored
// its filters, whose shop the index then reads whole.
TEST_F(ShopLookTest, EveryKindOfGoodsListIsLookedInToTheEnd) {
  using fakes::FakeGoodsFilter;
  using fakes::FakeTitleSpelling;
  struct Shop {
    FakeGoodsFilter filter;
    FakeTitleSpelling spelling;
    bool clamped;
  };
  const Shop shops[] = {
      {FakeGoodsFilter::substring, FakeTitleSpelling::as_saved, false},
      {FakeGoodsFilter::substring, FakeTitleSpelling::entities, true},
      {FakeGoodsFilter::exact, FakeTitleSpelling::padded, true},
      {FakeGoodsFilter::exact, FakeTitleSpelling::blanks_folded, false},
      {FakeGoodsFilter::ignored, FakeTitleSpelling::entities, true},
      {FakeGoodsFilter::ignored, FakeTitleSpelling::blanks_folded, false},
  };
  const std::string odd = "春季  新款 & <韩版> 'A'\xA1\xA1连衣裙";
  for (const Shop& shop : shops) {
    SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(shop.filter) << ", spelling "
                                    << static_cast<int>(shop.spelling) << (shop.clamped ? ", clamped" : ""));
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s.goods.clear();
      s.goods_filter = shop.filter;
      s.title_spelling = shop.spelling;
      s.pages_clamped = shop.clamped;
      for (int n = 0; n < 40; ++n) {
        FakeGoods g;
        g.item_id = std::to_string(600000 + n);
        g.title = "连衣裙" + std::to_string(n) + "号";
        g.place = n % 2 == 0 ? Place::on_sale : Place::warehouse;
        s.goods.push_back(g);
      }
      FakeGoods g;
      g.item_id = "600099";
      g.title = odd;
      g.place = Place::warehouse;
      s.goods.push_back(g);
    });
    const bool ignored = shop.filter == FakeGoodsFilter::ignored;
    const LookCase cases[] = {
        {"by id", "600099", "", {"600099"}},
        {"by a title spelled otherwise", "", odd, {"600099"}},
        {"by a title inside every other", "", "连衣裙", {}},
        {"by id, missing", "600100", "", {}},
    };
    for (const LookCase& c : cases) {
      SCOPED_TRACE(c.what);
      market.forget_calls();
      const ShopLook look = shop_look_up(backend, c.id, c.title);
      EXPECT_TRUE(look.complete);
      // A back-end that ignores its filters shows it on its first page, unless every title
      // holds the one sought: then the lists are read to their ends, which answers as well.
      const bool shows_it = ignored && c.title != "连衣裙";
      EXPECT_EQ(look.filter_ignored, shows_it);
      if (!shows_it) {
        EXPECT_EQ(look.found, c.found);
      } else {
        EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 1u);
      }
      EXPECT_LE(market.call_count(MarketHost::backend, "/pcx/item/list"), 2u * (20u / 3u + 2u));
    }

    market.forget_calls();
    ShopGoodsIndex index;
    EXPECT_TRUE(index.read(backend).complete);
    ASSERT_TRUE(index.ready());
    EXPECT_EQ(index.size(), 41u);
    // Both lists to their ends: 20 and 21 items, 7 pages of 3 each, and the page after.
    EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), 2u * 8u);
    for (const LookCase& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(index.look_up(c.id, c.title).found, c.found);
    }
    index.add("600200", "  新的 标题");
    EXPECT_THAT(index.look_up({}, "新的\xA1\xA1标题").found, ElementsAre("600200"));
    EXPECT_THAT(index.look_up("600200", {}).found, ElementsAre("600200"));
  }
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods_filter = fakes::FakeGoodsFilter::substring;
    s.title_spelling = fakes::FakeTitleSpelling::as_saved;
    s.pages_clamped = false;
  });
}

// A shop of 20,000 items: an item is found, or found missing, in a handful of requests.
TEST_F(ShopLookTest, AShopOfTwentyThousandItemsIsLookedInWithAHandfulOfRequests) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods.clear();
    s.goods_page_size = 20;
    for (int n = 0; n < 20000; ++n) {
      FakeGoods g;
      g.item_id = std::to_string(500000 + n);
      g.title = "样品" + std::to_string(n) + "号连衣裙";
      g.place = n % 3 == 0 ? Place::warehouse : Place::on_sale;
      s.goods.push_back(g);
    }
  });
  const LookCase cases[] = {
      {"by id, in the warehouse", "519998", "", {"519998"}},
      {"by id, missing", "530000", "", {}},
      {"by title", "", "样品19997号连衣裙", {"519997"}},
      {"by title, missing", "", "样品20000号连衣裙", {}},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.what);
    market.forget_calls();
    const ShopLook look = shop_look_up(backend, c.id, c.title);
    EXPECT_TRUE(look.complete);
    EXPECT_EQ(look.found, c.found);
    EXPECT_LE(market.call_count(MarketHost::backend, "/pcx/item/list"), 4u);
  }
}

// ---- goods lists that do not answer whole ----------------------------------------------------

// A shop of 100 listings (10 a page, half on sale) with a goods list that answers otherwise
// than whole and steady: cut inside its array, saying it failed, in another order for some
// answers, coming round to its first page or repeating its last, cut at another page size
// from its second page, with a total that disagrees with its pages, with a listing that
// leaves or joins a page already read. A fault that passes (one cut, a list that shifts for
// two answers, a listing that moved once) is read again; a shop that counts a listing it
// does not show is read as it shows itself, and the difference told; a fault that stays is
// always said, with the list, the page and why. No reading ever takes a part for the whole:
// a reading believed holds every listing the shop holds.
TEST_F(ShopLookTest, AGoodsListIsBelievedOnlyWhenItAnswersWholeAndSteady) {
  struct Fault {
    const char* what;
    std::function<void(FakeShelfState&)> set;
    // The reading of the whole shop: complete, or where and why it stopped.
    bool whole_read;
    std::string where;
    std::string why;
    std::string differs;  // what a complete reading says of the totals
  };
  // A page size of `first` on the first page and of `later` after it.
  const auto sizes = [](std::size_t first, std::size_t later) {
    return [=](int page) { return page == 1 ? first : later; };
  };
  const std::string throttled = "应答表示失败：访问过于频繁，请稍后再试";
  const std::string one_over = "只读到50件，少于列表所说的51件，两次读取一致";
  const Fault faults[] = {
      {"none", [](FakeShelfState&) {}, true, "", "", ""},
      {"the first answer cut", [](FakeShelfState& s) { s.answers_cut = 1; }, false, "出售中的商品第1页", "应答不完整",
       ""},
      {"every third page cut",
       [](FakeShelfState& s) {
         s.goods_page_seen = [&s](int page) {
           if (page == 3) s.answers_cut = 1;
         };
       },
       false, "出售中的商品第3页", "应答不完整", ""},
      {"an answer that says it failed, its list empty", [](FakeShelfState& s) { s.answers_failed = 1; }, false,
       "出售中的商品第1页", throttled, ""},
      {"an answer on page 3 that says it failed, its list the page's",
       [](FakeShelfState& s) {
         s.failed_with_page = true;
         s.goods_page_seen = [&s](int page) {
           if (page == 3) s.answers_failed = 1;
         };
       },
       false, "出售中的商品第3页", throttled, ""},
      {"the order changes for two answers", [](FakeShelfState& s) { s.answers_reordered = 2; }, true, "", "", ""},
      {"the order changes on every answer", [](FakeShelfState& s) { s.answers_reordered = 1000000; }, false, "",
       "", ""},
      {"pages come round again", [](FakeShelfState& s) { s.pages_wrap = true; }, true, "", "", ""},
      {"pages come round again, no total",
       [](FakeShelfState& s) {
         s.pages_wrap = true;
         s.total_shown = false;
       },
       true, "", "", ""},
      {"pages clamped", [](FakeShelfState& s) { s.pages_clamped = true; }, true, "", "", ""},
      {"pages clamped, no total",
       [](FakeShelfState& s) {
         s.pages_clamped = true;
         s.total_shown = false;
       },
       true, "", "", ""},
      {"pages of 10, then of 20", [&](FakeShelfState& s) { s.page_size_at = sizes(10, 20); }, false,
       "出售中的商品第2页", "每页件数在读取中变动", ""},
      {"pages of 10, then of 20, no total",
       [&](FakeShelfState& s) {
         s.page_size_at = sizes(10, 20);
         s.total_shown = false;
       },
       false, "出售中的商品第2页", "每页件数在读取中变动", ""},
      {"pages of 40, then of 20", [&](FakeShelfState& s) { s.page_size_at = sizes(40, 20); }, false,
       "出售中的商品第3页", "每页件数在读取中变动", ""},
      {"pages of 40, then of 20, no total",
       [&](FakeShelfState& s) {
         s.page_size_at = sizes(40, 20);
         s.total_shown = false;
       },
       false, "出售中的商品第3页", "每页件数在读取中变动", ""},
      {"a total one above what the pages hold", [](FakeShelfState& s) { s.total_off = 1; }, true, "", "",
       "出售中的商品：" + one_over + "；仓库中的商品：" + one_over},
      {"a total one above, pages clamped",
       [](FakeShelfState& s) {
         s.total_off = 1;
         s.pages_clamped = true;
       },
       true, "", "", "出售中的商品：" + one_over + "；仓库中的商品：" + one_over},
      {"a total below what the pages hold", [](FakeShelfState& s) { s.total_off = -3; }, true, "", "", ""},
      // The listings after it move up a place: one of them slips onto the page already read,
      // and only the total the first pages gave shows it missing.
      {"a listing leaves a page already read",
       [](FakeShelfState& s) {
         s.goods_page_seen = [&s, left = false](int page) mutable {
           if (page != 2 || std::exchange(left, true)) return;
           s.find_goods("800004")->place = Place::deleted;
         };
       },
       true, "", "", ""},
      // The listings after it move down a place, one of them onto the next page again; without
      // a total only the listing met twice shows that the new one was missed.
      {"a listing joins a page already read, no total",
       [](FakeShelfState& s) {
         FakeGoods g;
         g.item_id = "800100";
         g.title = "样品100号";
         g.place = Place::deleted;
         s.goods.insert(s.goods.begin(), g);
         s.total_shown = false;
         s.goods_page_seen = [&s, joined = false](int page) mutable {
           if (page != 2 || std::exchange(joined, true)) return;
           s.find_goods("800100")->place = Place::on_sale;
         };
       },
       true, "", "", ""},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    const auto reset = [&] {
      market.with_part<FakeShelfState>([&](FakeShelfState& s) {
        s = FakeShelfState();
        s.goods.clear();
        s.goods_page_size = 10;
        s.goods_filter = fakes::FakeGoodsFilter::ignored;
        for (int n = 0; n < 100; ++n) {
          FakeGoods g;
          g.item_id = std::to_string(800000 + n);
          g.title = "样品" + std::to_string(n) + "号";
          g.place = n % 2 == 0 ? Place::on_sale : Place::warehouse;
          s.goods.push_back(g);
        }
        fault.set(s);
      });
    };
    reset();
    market.forget_calls();
    ShopGoodsIndex index;
    const ShopLook read = index.read(backend);
    EXPECT_EQ(read.complete, fault.whole_read);
    EXPECT_EQ(index.ready(), fault.whole_read);
    if (fault.whole_read) {
      const std::vector<FakeGoods> shop = market.with_part<FakeShelfState>([](FakeShelfState& s) {
        std::vector<FakeGoods> held;
        for (const FakeGoods& g : s.goods) {
          if (g.place != Place::deleted) held.push_back(g);
        }
        return held;
      });
      EXPECT_EQ(index.size(), shop.size());
      for (const FakeGoods& g : shop) {
        EXPECT_THAT(index.look_up({}, g.title).found, ElementsAre(g.item_id)) << readable(g.title);
      }
      EXPECT_EQ(readable(read.total_differs), readable(fault.differs));
    } else if (!fault.where.empty()) {
      EXPECT_EQ(read.where, fault.where);
      EXPECT_EQ(readable(read.request_failure), readable(fault.why));
    } else {
      EXPECT_THAT(read.where, HasSubstr("第"));
      EXPECT_FALSE(read.request_failure.empty());
    }
    // Each list is read at most three times, each time to its end and a page besides.
    EXPECT_LE(market.call_count(MarketHost::backend, "/pcx/item/list"), 2u * 3u * 6u);

    // The look through the filters meets the same answers: it finds the listing it seeks or
    // says it could not read; it never misses a listing the shop holds.
    for (const auto filter : {fakes::FakeGoodsFilter::substring, fakes::FakeGoodsFilter::ignored}) {
      reset();
      market.with_part<FakeShelfState>([&](FakeShelfState& s) { s.goods_filter = filter; });
      const ShopLook look = shop_look_up(backend, {}, "样品99号");
      if (look.complete && !look.filter_ignored) {
        EXPECT_THAT(look.found, ElementsAre("800099"));
      } else if (!look.complete) {
        EXPECT_FALSE(look.request_failure.empty());
      }
    }
  }
}

// An answer whose own status says it failed is no page of the list, whatever list it
// carries: a throttled back-end's empty list would pass for the list's end, and its page
// for a page of the list. The look says so with the back-end's message. Status members that
// say nothing wrong leave the answer read as usual.
TEST_F(ShopLookTest, AnAnswerThatSaysItFailedIsAnUnreadablePageWhateverListItCarries) {
  const std::string listing = "{\"itemId\":\"100001\",\"title\":\"x\"}";
  const std::string busy = fakes::json_string("访问过于频繁");
  struct Case {
    const char* what;
    std::string answer;
    std::string why;  // empty: read as usual
  };
  const Case cases[] = {
      {"success false, its list empty",
       "{\"success\":false,\"errorMsg\":" + busy + ",\"data\":{\"goodsList\":[],\"total\":0}}",
       "应答表示失败：访问过于频繁"},
      {"success false in words, its list the listing sought",
       "{\"success\":\"false\",\"message\":" + busy + ",\"data\":{\"goodsList\":[" + listing + "],\"total\":1}}",
       "应答表示失败：访问过于频繁"},
      {"the back-end's status frame refusing", fakes::backend_json(4005, "访问过于频繁", "{\"goodsList\":[],\"total\":0}"),
       "应答表示失败：访问过于频繁"},
      {"an error code without a message", "{\"errorCode\":\"SYSTEM_BUSY\",\"data\":{\"goodsList\":[" + listing + "]}}",
       "应答表示失败"},
      {"a failure inside the result",
       fakes::backend_json(1001, "正常",
                           "{\"success\":false,\"errMsg\":" + busy + ",\"goodsList\":[" + listing + "],\"total\":1}"),
       "应答表示失败：访问过于频繁"},
      {"status members that say nothing wrong",
       "{\"success\":true,\"errorCode\":0,\"errorMsg\":\"\",\"error\":null,\"data\":{\"goodsList\":[" + listing +
           "],\"total\":1}}",
       ""},
      {"the back-end's frame of success",
       fakes::backend_json(1001, "正常", "{\"goodsList\":[" + listing + "],\"total\":1,\"error\":{}}"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market.fail_next(MarketHost::backend, "/pcx/item/list", fakes::json_answer(c.answer));
    const ShopLook look = shop_look_up(backend, "100001", {});
    if (c.why.empty()) {
      EXPECT_TRUE(look.complete);
      EXPECT_THAT(look.found, ElementsAre("100001"));
    } else {
      EXPECT_FALSE(look.complete);
      EXPECT_THAT(look.found, IsEmpty());
      EXPECT_EQ(look.where, "出售中的商品第1页");
      EXPECT_EQ(readable(look.request_failure), readable(c.why));
    }
  }
}

// A read is bounded by what it read and by time, never by a page count: a list of new
// listings without end stops at the bound, and a slow one at its time.
TEST_F(ShopLookTest, AReadEndsAtItsBoundsOfListingsAndTime) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods.clear();
    s.goods_page_size = 10;
    for (int n = 0; n < 300; ++n) {
      FakeGoods g;
      g.item_id = std::to_string(810000 + n);
      g.title = "样品" + std::to_string(n) + "号";
      s.goods.push_back(g);
    }
    // A list whose total says 20 while it goes on and on.
    s.total_off = -280;
  });
  ShopGoodsIndex index;
  const ShopLook endless = index.read(backend);
  EXPECT_FALSE(endless.complete);
  EXPECT_EQ(endless.where, "仓库中的商品第6页");
  EXPECT_EQ(endless.request_failure, "商品列表没有尽头（已读60件）");

  platform::ManualClock clock;
  market.with_part<FakeShelfState>([&](FakeShelfState& s) {
    s.total_off = 0;
    s.goods_page_seen = [&clock](int) { clock.advance(std::chrono::minutes(1)); };
  });
  ShopLookBounds bounds;
  bounds.clock = &clock;
  bounds.most_time = std::chrono::minutes(10);
  const ShopLook slow = index.read(backend, nullptr, {}, bounds);
  EXPECT_FALSE(slow.complete);
  EXPECT_EQ(slow.where, "仓库中的商品第11页");
  EXPECT_EQ(slow.request_failure, "读取超过10分钟");
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.goods_page_seen = nullptr; });
}

// An item is looked up by its code (货号) through the goods list's code filter: found where a
// listing shows the code, whatever its title; a code only inside another is not it; a list
// that ignores the filter says so; one that shows no codes finds nothing.
TEST_F(ShopLookTest, AnItemIsLookedUpByItsCode) {
  struct Case {
    const char* what;
    fakes::FakeGoodsFilter filter;
    bool shown;
    std::string code;
    std::vector<std::string> found;
    bool ignored;
  };
  const Case cases[] = {
      {"by a part of the code", fakes::FakeGoodsFilter::substring, true, "HX-100", {"820001"}, false},
      {"by the whole code", fakes::FakeGoodsFilter::exact, true, "HX-100", {"820001"}, false},
      {"a code the shop lacks", fakes::FakeGoodsFilter::substring, true, "HX-7", {}, false},
      {"the filter ignored", fakes::FakeGoodsFilter::ignored, true, "HX-7", {}, true},
      {"no codes shown", fakes::FakeGoodsFilter::substring, false, "HX-100", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s.goods.clear();
      s.goods_filter = c.filter;
      s.codes_shown = c.shown;
      const std::pair<const char*, const char*> goods[] = {
          {"820000", "HX-1001"}, {"820001", "HX-100"}, {"820002", ""}, {"820003", "HX-1002"}};
      for (const auto& [id, code] : goods) {
        FakeGoods g;
        g.item_id = id;
        g.title = std::string("改过的标题") + id;
        g.place = Place::warehouse;
        s.goods.push_back(g);
        s.codes[id] = code;
      }
    });
    market.forget_calls();
    const ShopLook look = shop_look_up_code(backend, "  " + c.code + " ");
    EXPECT_TRUE(look.complete);
    EXPECT_EQ(look.filter_ignored, c.ignored);
    EXPECT_EQ(look.found, c.found);
    for (const auto& call : market.calls(MarketHost::backend, "/pcx/item/list")) {
      EXPECT_EQ(call.query_value("goodsCode"), c.code);
    }
    ShopGoodsIndex index;
    ASSERT_TRUE(index.read(backend).complete);
    EXPECT_EQ(index.look_up_code(c.code).found, c.shown && c.code == "HX-100" ? std::vector<std::string>{"820001"}
                                                                               : std::vector<std::string>{});
  }
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
}

// Listings a look by title or code is told to pass over (the record knows them as other
// items') are never found, and the look reads on past them, one a page, into the warehouse:
// the listing behind them is found, through the filters and through the whole shop read
// once. Passed over to the lists' ends, the look is complete and finds nothing; a look by id
// passes nothing over.
TEST_F(ShopLookTest, ALookReadsOnPastTheListingsItPassesOver) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods.clear();
    s.goods_page_size = 1;
    for (const char* id : {"820010", "820011", "820012"}) {
      FakeGoods g;
      g.item_id = id;
      g.title = "连衣裙";
      g.place = std::string_view(id) == "820012" ? Place::warehouse : Place::on_sale;
      s.goods.push_back(g);
      s.codes[id] = "TY-1";
    }
  });
  ShopGoodsIndex index;
  ASSERT_TRUE(index.read(backend).complete);
  struct Case {
    const char* what;
    std::vector<std::string> others;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"the listing behind them", {"820010", "820011"}, {"820012"}},
      {"every listing passed over", {"820010", "820011", "820012"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShopListingPassed passed = [&](const std::string& id) {
      return std::find(c.others.begin(), c.others.end(), id) != c.others.end();
    };
    const std::pair<const char*, ShopLook> looks[] = {
        {"by title", shop_look_up(backend, {}, "连衣裙", {}, {}, passed)},
        {"by code", shop_look_up_code(backend, "TY-1", {}, {}, passed)},
        {"by title, the shop read whole", index.look_up({}, "连衣裙", passed)},
        {"by code, the shop read whole", index.look_up_code("TY-1", passed)},
    };
    for (const auto& [how, look] : looks) {
      SCOPED_TRACE(how);
      EXPECT_TRUE(look.complete);
      EXPECT_EQ(look.found, c.found);
      EXPECT_EQ(look.passed, c.others);
    }
  }
  EXPECT_THAT(shop_look_up(backend, "820010", {}, {}, {}, [](const std::string&) { return true; }).found,
              ElementsAre("820010"));
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
}

}  // namespace
}  // namespace tavrilo::market
