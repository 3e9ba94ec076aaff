// The shop look against the fake goods list: by id, title and code, through the filters and
// through the whole shop read once, and every way a goods list can fail to answer whole.

#include "market/shop_look.h"

#include "fakes/fake_market_shelf.h"
#include "market_fixture.h"
#include "platform/clock.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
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
  // `count` listings from id `first` on, titled "样品<n>号", on sale and in the warehouse by turns.
  static std::vector<FakeGoods> numbered_goods(int count, int first) {
    std::vector<FakeGoods> goods;
    for (int n = 0; n < count; ++n) {
      FakeGoods g;
      g.item_id = std::to_string(first + n);
      g.title = "样品" + std::to_string(n) + "号";
      g.place = n % 2 == 0 ? Place::on_sale : Place::warehouse;
      goods.push_back(g);
    }
    return goods;
  }
  // The goods list pages asked for since the calls were last forgotten, as "type:page".
  std::vector<std::string> pages_asked() const {
    std::vector<std::string> pages;
    for (const fakes::MarketCall& call : market.calls()) {
      if (call.request.path != "/pcx/item/list") continue;
      pages.push_back(call.query_value("type") + ":" + call.query_value("page"));
    }
    return pages;
  }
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

// A long reading has its next pages asked for while it reads a page: each page once and in
// order, the page past the last too, as it would ask for them itself. A reading that ends
// early gives up what is on its way at once, even a page the back-end never answers.
TEST_F(ShopLookTest, PagesAskedAheadComeOnceInOrderAndAreGivenUpWhenTheReadingEnds) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods = numbered_goods(60, 800000);  // 30 on sale, 30 in the warehouse: 10 pages of 3 each
    s.goods_filter = fakes::FakeGoodsFilter::ignored;
  });
  ShopGoodsIndex index;
  ASSERT_TRUE(index.read(backend).complete);
  std::vector<std::string> whole;
  for (const std::string type : {"1", "2"}) {
    for (int page = 1; page <= 11; ++page) whole.push_back(type + ":" + std::to_string(page));
  }
  EXPECT_EQ(pages_asked(), whole);

  // The listing sought is on page 4 on sale; page 5 of either list never answers. The
  // requests' own time-out is a minute.
  market.forget_calls();
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.pages_held = {5, 6}; });
  const auto began = std::chrono::steady_clock::now();
  const ShopLook again = index.read_again(backend, {{"800020"}, {}, {}, {}});
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_THAT(again.found, ElementsAre("800020"));
  // Page 5, asked ahead, was given up on its way, or before it went.
  std::vector<std::string> read = pages_asked();
  if (read.size() == 5) {
    EXPECT_EQ(read.back(), "1:5");
  }
  read.resize(std::min<std::size_t>(read.size(), 4));
  EXPECT_THAT(read, ElementsAre("1:1", "1:2", "1:3", "1:4"));
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
}

// A reading never asks a page past its bound: the page past the last its total gives (which
// shows the list's end), however the list ends there (an empty page, the last page again),
// and without a total the page where it ends. The pages asked ahead are asked on a thread of
// their own and given up when the reading ends, so whether a request past the bound would
// reach the back-end before that is a race; the reading's time bound, though, is looked at as
// each page is asked (goods_pages_ahead.h), so a clock that notes who reads it sees every page
// asked ahead as it is asked. The back-end holds its answer to the page past the end until
// the reading has taken the page before it: then whatever the reading would ask next is
// decided the moment that answer comes.
TEST_F(ShopLookTest, AReadingNeverAsksAPagePastItsBound) {
  // Notes every reading by a thread other than the reading's own once the page past the end
  // has been answered: a page asked ahead after it.
  class NotingClock final : public platform::Clock {
   public:
    std::chrono::system_clock::time_point now() const override { return inner_.now(); }
    std::chrono::steady_clock::time_point steady_now() const override {
      if (std::this_thread::get_id() != reader_ && end_answered.load()) asked_after_end.fetch_add(1);
      return inner_.steady_now();
    }
    std::atomic<bool> end_answered{false};
    mutable std::atomic<int> asked_after_end{0};

   private:
    platform::ManualClock inner_;
    std::thread::id reader_ = std::this_thread::get_id();
  };
  // The pages the reading announced, for the back-end to wait on.
  struct Announced final : ShopLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    void log_line(const std::string& text) override {
      std::lock_guard guard(lock);
      lines.push_back(text);
      changed.notify_all();
    }
    void wait_for(const std::string& text) {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return std::find(lines.begin(), lines.end(), text) != lines.end(); });
    }
  };
  struct Case {
    const char* what;
    bool total_shown;
    bool clamped;
  };
  const Case cases[] = {
      {"the total given, an empty page past the end", true, false},
      {"the total given, the last page again past the end", true, true},
      {"no total", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotingClock clock;
    Announced log;
    // 30 listings on sale, 3 a page: 10 pages, the page past them the 11th. The warehouse is
    // empty: its first page ends it, and nothing of it is asked ahead.
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s = FakeShelfState();
      s.goods = numbered_goods(30, 830000);
      for (FakeGoods& g : s.goods) g.place = Place::on_sale;
      s.goods_filter = fakes::FakeGoodsFilter::ignored;
      s.total_shown = c.total_shown;
      s.pages_clamped = c.clamped;
      s.goods_page_seen = [&](int page) {
        if (page != 11) return;
        log.wait_for("正在读取店铺商品：出售中的商品第11页，请等待...");
        clock.end_answered = true;
      };
    });
    market.forget_calls();
    ShopLookBounds bounds;
    bounds.clock = &clock;
    ShopGoodsIndex index;
    ASSERT_TRUE(index.read(backend, &log, {}, bounds).complete);
    EXPECT_EQ(index.size(), 30u);
    std::vector<std::string> asked;
    for (int page = 1; page <= 11; ++page) asked.push_back("1:" + std::to_string(page));
    asked.push_back("2:1");
    EXPECT_EQ(pages_asked(), asked);
    EXPECT_EQ(clock.asked_after_end.load(), 0) << "a page asked ahead past the page past the end";
  }
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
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
// than whole and steady: cut inside its array, failing in each shape a back-end fails in, in
// another order for some answers, coming round to its first page or repeating its last, cut
// at another page size from its second page, with a total that disagrees with its pages,
// with a listing that leaves or joins a page already read. A fault that passes (one cut, a
// list that shifts for two answers, a listing that moved once) is read again; a fault that
// stays, a total the pages never reach among them, is always said, with the list, the page
// and why. No reading ever takes a part for the whole: a reading believed holds every
// listing the shop holds.
TEST_F(ShopLookTest, AGoodsListIsBelievedOnlyWhenItAnswersWholeAndSteady) {
  struct Fault {
    const char* what;
    std::function<void(FakeShelfState&)> set;
    // The reading of the whole shop: complete, or where and why it stopped.
    bool whole_read;
    std::string where;
    std::string why;
  };
  // A page size of `first` on the first page and of `later` after it.
  const auto sizes = [](std::size_t first, std::size_t later) {
    return [=](int page) { return page == 1 ? first : later; };
  };
  const std::string throttled = "应答表示失败：访问过于频繁，请稍后再试";
  const std::string one_over = "只读到50件，少于列表所说的51件";
  // An answer that fails in `shape`, on page `at` with that page's listings.
  const auto fails_on = [](fakes::FakeFailedAnswer shape, int at) {
    return [=](FakeShelfState& s) {
      s.failed_shape = shape;
      s.failed_with_page = true;
      s.goods_page_seen = [&s, at](int page) {
        if (page == at) s.answers_failed = 1;
      };
    };
  };
  const Fault faults[] = {
      {"none", [](FakeShelfState&) {}, true, "", ""},
      {"the first answer cut", [](FakeShelfState& s) { s.answers_cut = 1; }, false, "出售中的商品第1页", "应答不完整"},
      {"every third page cut",
       [](FakeShelfState& s) {
         s.goods_page_seen = [&s](int page) {
           if (page == 3) s.answers_cut = 1;
         };
       },
       false, "出售中的商品第3页", "应答不完整"},
      {"an answer that says it failed, its list empty", [](FakeShelfState& s) { s.answers_failed = 1; }, false,
       "出售中的商品第1页", throttled},
      {"an answer on page 3 that says it failed, its list the page's",
       fails_on(fakes::FakeFailedAnswer::success_false, 3), false, "出售中的商品第3页", throttled},
      {"an answer on page 2 with a code and a message, no status frame",
       fails_on(fakes::FakeFailedAnswer::code_member, 2), false, "出售中的商品第2页", "应答表示失败：服务器繁忙"},
      {"a status frame without a message", fails_on(fakes::FakeFailedAnswer::status_without_message, 1), false,
       "出售中的商品第1页", "应答未表明成功（代码：5000）"},
      {"an answer on page 4 without a status", fails_on(fakes::FakeFailedAnswer::no_status, 4), false,
       "出售中的商品第4页", "应答未表明成功"},
      {"an answer on page 2 saying 正常 in its frame and failing beside it",
       fails_on(fakes::FakeFailedAnswer::failure_beside_normal, 2), false, "出售中的商品第2页", "应答表示失败：服务器繁忙"},
      {"the order changes for two answers", [](FakeShelfState& s) { s.answers_reordered = 2; }, true, "", ""},
      {"the order changes on every answer", [](FakeShelfState& s) { s.answers_reordered = 1000000; }, false, "", ""},
      {"pages come round again", [](FakeShelfState& s) { s.pages_wrap = true; }, true, "", ""},
      {"pages come round again, no total",
       [](FakeShelfState& s) {
         s.pages_wrap = true;
         s.total_shown = false;
       },
       true, "", ""},
      {"pages clamped", [](FakeShelfState& s) { s.pages_clamped = true; }, true, "", ""},
      {"pages clamped, no total",
       [](FakeShelfState& s) {
         s.pages_clamped = true;
         s.total_shown = false;
       },
       true, "", ""},
      {"pages of 10, then of 20", [&](FakeShelfState& s) { s.page_size_at = sizes(10, 20); }, false,
       "出售中的商品第2页", "每页件数在读取中变动"},
      {"pages of 10, then of 20, no total",
       [&](FakeShelfState& s) {
         s.page_size_at = sizes(10, 20);
         s.total_shown = false;
       },
       false, "出售中的商品第2页", "每页件数在读取中变动"},
      {"pages of 40, then of 20", [&](FakeShelfState& s) { s.page_size_at = sizes(40, 20); }, false,
       "出售中的商品第3页", "每页件数在读取中变动"},
      {"pages of 40, then of 20, no total",
       [&](FakeShelfState& s) {
         s.page_size_at = sizes(40, 20);
         s.total_shown = false;
       },
       false, "出售中的商品第3页", "每页件数在读取中变动"},
      {"a total one above what the pages hold", [](FakeShelfState& s) { s.total_off = 1; }, false,
       "出售中的商品第6页", one_over},
      {"a total one above, pages clamped",
       [](FakeShelfState& s) {
         s.total_off = 1;
         s.pages_clamped = true;
       },
       false, "出售中的商品第6页", one_over},
      {"a total below what the pages hold", [](FakeShelfState& s) { s.total_off = -3; }, true, "", ""},
      // The listings after it move up a place: one of them slips onto the page already read,
      // and only the total the first pages gave shows it missing.
      {"a listing leaves a page already read",
       [](FakeShelfState& s) {
         s.goods_page_seen = [&s, left = false](int page) mutable {
           if (page != 2 || std::exchange(left, true)) return;
           s.find_goods("800004")->place = Place::deleted;
         };
       },
       true, "", ""},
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
       true, "", ""},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    const auto reset = [&] {
      market.with_part<FakeShelfState>([&](FakeShelfState& s) {
        s = FakeShelfState();
        s.goods.clear();
        s.goods_page_size = 10;
        s.goods_filter = fakes::FakeGoodsFilter::ignored;
        s.goods = numbered_goods(100, 800000);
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
      std::size_t gone = 0;  // listings deleted while the shop was read
      const std::vector<FakeGoods> shop = market.with_part<FakeShelfState>([&](FakeShelfState& s) {
        std::vector<FakeGoods> held;
        for (const FakeGoods& g : s.goods) {
          if (g.place != Place::deleted) held.push_back(g);
          gone += g.place == Place::deleted ? 1 : 0;
        }
        return held;
      });
      // Every listing the shop holds, and besides them at most those a reading showed before
      // they left: a listing shown is there for the index.
      EXPECT_GE(index.size(), shop.size());
      EXPECT_LE(index.size(), shop.size() + gone);
      for (const FakeGoods& g : shop) {
        EXPECT_THAT(index.look_up({}, g.title).found, ElementsAre(g.item_id)) << readable(g.title);
      }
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

// Pages cut at 10 listings on page 1 and at 20 after it skip listings 11-20; a shop that
// counts a listing it does not show (under review) holds one more than its pages. A reading
// shows the shop's absence only when it reached its total, every page before the last was
// as long as the first, and the answer's own page size never changed: else it is read again,
// and, where that shows no more, the look says the count read and the shop's, never that
// the shop lacks the listing. Through a title search that every listing answers (the
// filters honoured) and through the whole shop read (the filters ignored), which page the
// same lists.
TEST_F(ShopLookTest, AReadingShortOfItsTotalOrWhosePagesChangeSizeNeverShowsAbsence) {
  struct Case {
    const char* what;
    int first, last;  // the listings kept, of 45 ("连衣裙" the 12th)
    bool pages_grow;  // 10 on page 1, 20 on each page after it
    bool total;       // the answers give their total
    bool page_size;   // the answers give their own page size
    bool counted;     // the 12th is counted, never shown
    std::string where;
    std::string why;
  };
  const std::string resized = "每页件数在读取中变动";
  const Case cases[] = {
      {"45 listings", 0, 45, true, true, false, false, "出售中的商品第2页", resized},
      {"45 listings, no total", 0, 45, true, false, false, false, "出售中的商品第2页", resized},
      {"45 listings, no total, the page size given", 0, 45, true, false, true, false, "出售中的商品第2页", resized},
      {"25 listings", 0, 25, true, true, false, false, "出售中的商品第3页", "只读到15件，少于列表所说的25件"},
      {"25 listings, the page size given", 0, 25, true, true, true, false, "出售中的商品第2页", resized},
      {"25 listings, no total, the page size given", 0, 25, true, false, true, false, "出售中的商品第2页", resized},
      {"15 listings, no total, the page size given", 0, 15, true, false, true, false, "出售中的商品第2页", resized},
      {"5 shown, 6 counted", 7, 13, false, true, false, true, "出售中的商品第2页", "只读到5件，少于列表所说的6件"},
      {"5 shown, 6 counted, the page size given", 7, 13, false, true, true, true, "出售中的商品第2页",
       "只读到5件，少于列表所说的6件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s = FakeShelfState();
      s.goods.clear();
      s.goods_page_size = 10;
      for (int n = c.first; n < c.last; ++n) {
        FakeGoods g;
        g.item_id = std::to_string(900000 + n);
        g.title = n == 12 ? "连衣裙" : "连衣裙" + std::to_string(n) + "号";
        g.place = Place::on_sale;
        s.goods.push_back(g);
      }
      if (c.pages_grow) s.page_size_at = [](int page) -> std::size_t { return page == 1 ? 10 : 20; };
      s.total_shown = c.total;
      s.page_size_shown = c.page_size;
      if (c.counted) s.counted_not_shown = {"900012"};
    });
    for (const auto filter : {fakes::FakeGoodsFilter::substring, fakes::FakeGoodsFilter::ignored}) {
      SCOPED_TRACE(filter == fakes::FakeGoodsFilter::ignored ? "filters ignored" : "filters honoured");
      market.with_part<FakeShelfState>([&](FakeShelfState& s) { s.goods_filter = filter; });
      ShopLook look;
      if (filter == fakes::FakeGoodsFilter::ignored) {
        ShopGoodsIndex index;
        look = index.read(backend);
        EXPECT_FALSE(index.ready());
      } else {
        look = shop_look_up(backend, {}, "连衣裙");
      }
      EXPECT_THAT(look.found, IsEmpty());
      EXPECT_FALSE(look.complete);
      EXPECT_EQ(look.where, c.where);
      EXPECT_EQ(readable(look.request_failure), readable(c.why));
    }
    if (!c.counted) continue;
    // Sought by its own id, the listing the shop counts and does not show is all it counts.
    market.with_part<FakeShelfState>([](FakeShelfState& s) { s.goods_filter = fakes::FakeGoodsFilter::substring; });
    const ShopLook by_id = shop_look_up(backend, "900012", {});
    EXPECT_FALSE(by_id.complete);
    EXPECT_EQ(by_id.where, "出售中的商品第1页");
    EXPECT_EQ(readable(by_id.request_failure), readable("只读到0件，少于列表所说的1件"));
  }
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
}

// A listing seen on any page of any list is there, whatever else the reading could not
// finish: a shop that counts a listing it does not show (under review), a total one too
// many, a page that fails with its listings, a page cut short. A look that comes up short in
// the list on sale reads on to the warehouse and finds the listing there (the look stays
// incomplete, naming the first place it gave up at); a reading of the whole shop that could
// not finish finds every listing its pages showed, and none it did not show.
TEST_F(ShopLookTest, AListingSeenOnAnyPageOfAnyListIsFoundWhateverTheReadingCouldNotFinish) {
  struct Fault {
    const char* what;
    std::function<void(FakeShelfState&)> set;
    std::vector<std::string> unseen;  // listings of the shop no page shows
    std::string where, why;           // of the whole shop's reading
  };
  const Fault faults[] = {
      {"a listing under review", [](FakeShelfState& s) { s.counted_not_shown = {"100003"}; }, {"100003"},
       "出售中的商品第3页", "只读到6件，少于列表所说的7件"},
      {"a total one too many", [](FakeShelfState& s) { s.total_off = 1; }, {}, "出售中的商品第4页",
       "只读到7件，少于列表所说的8件"},
      {"page 2 failing beside 正常, with its listings",
       [](FakeShelfState& s) {
         s.failed_shape = fakes::FakeFailedAnswer::failure_beside_normal;
         s.failed_with_page = true;
         s.goods_page_seen = [&s](int page) { s.answers_failed = page == 2 ? 1 : 0; };
       },
       {"100007"}, "出售中的商品第2页", "应答表示失败：服务器繁忙"},
      {"page 2 cut after its first listing",
       [](FakeShelfState& s) { s.goods_page_seen = [&s](int page) { s.answers_cut = page == 2 ? 1 : 0; }; },
       {"100005", "100006", "100007", "100011"}, "出售中的商品第2页", "应答不完整"},
  };
  // The shop as it starts: 100001-100007 on sale, 100008-100011 in the warehouse, 3 a page
  // (a page 2 fault strikes both lists).
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    const auto shop = [&](fakes::FakeGoodsFilter filter) {
      market.with_part<FakeShelfState>([&](FakeShelfState& s) {
        s = FakeShelfState();
        s.goods_filter = filter;
        fault.set(s);
      });
    };
    shop(fakes::FakeGoodsFilter::substring);
    for (const auto& [how, look] : {std::pair{"by id", shop_look_up(backend, "100009", {})},
                                    std::pair{"by title", shop_look_up(backend, {}, "样品商品9")}}) {
      SCOPED_TRACE(how);
      EXPECT_THAT(look.found, ElementsAre("100009"));
      EXPECT_FALSE(look.filter_ignored);
    }

    shop(fakes::FakeGoodsFilter::ignored);
    ShopGoodsIndex index;
    const ShopLook read = index.read(backend);
    EXPECT_FALSE(read.complete);
    EXPECT_FALSE(index.ready());
    EXPECT_EQ(read.where, fault.where);
    EXPECT_EQ(readable(read.request_failure), readable(fault.why));
    EXPECT_EQ(read.short_of_total, fault.why.starts_with("只读到"));
    for (int n = 1; n <= 11; ++n) {
      const std::string id = std::to_string(100000 + n);
      const bool unseen = std::find(fault.unseen.begin(), fault.unseen.end(), id) != fault.unseen.end();
      EXPECT_EQ(index.look_up(id, {}).found, unseen ? std::vector<std::string>{} : std::vector<std::string>{id}) << id;
      EXPECT_EQ(index.look_up({}, "样品商品" + std::to_string(n)).found.size(), unseen ? 0u : 1u) << id;
    }
  }

  // A look reads on to the other list only while it is bounded: a stop, or its time spent,
  // as the list on sale comes up short leaves the warehouse unread.
  platform::ManualClock clock;
  std::stop_source stopping;
  ShopLookBounds bounds;
  bounds.clock = &clock;
  bounds.most_time = std::chrono::minutes(10);
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "a stop" : "its time spent");
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s = FakeShelfState();
      s.total_off = 1;
      s.goods_page_seen = [&, stop](int page) {
        // The title filter leaves the list on sale empty, counted 1: its first page.
        if (page != 1) return;
        if (stop) stopping.request_stop();
        if (!stop) clock.advance(std::chrono::minutes(11));
      };
    });
    market.forget_calls();
    const ShopLook look = shop_look_up(backend, {}, "样品商品9", stop ? stopping.get_token() : std::stop_token(), bounds);
    EXPECT_FALSE(look.complete);
    EXPECT_THAT(look.found, IsEmpty());
    for (const auto& call : market.calls(MarketHost::backend, "/pcx/item/list")) EXPECT_EQ(call.query_value("type"), "1");
  }
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
}

// A page counts toward absence only when it says success as the back-end says it: its
// status frame's message is 正常, nothing on the way to the list says otherwise, and the list
// came. Every other answer, in whatever shape it fails, is an unreadable page with the
// back-end's message (or its code); a listing it shows is found all the same.
TEST_F(ShopLookTest, OnlyAnAnswerThatSaysSuccessCountsTowardAbsenceWhileAnyPageShowsPresence) {
  const std::string listing = "{\"itemId\":\"100001\",\"title\":\"x\"}";
  const std::string busy = fakes::json_string("服务器繁忙");
  const std::string empty_list = "{\"goodsList\":[],\"total\":0}";
  const std::string with_listing = "{\"goodsList\":[" + listing + "],\"total\":1}";
  struct Case {
    const char* what;
    std::string answer;  // the first page of the list on sale
    std::string why;     // empty: the page counts
  };
  const Case cases[] = {
      {"the back-end's frame of success, an empty list", fakes::backend_json(1001, "正常", empty_list), ""},
      {"the back-end's frame of success, the listing",
       fakes::backend_json(1001, "正常", "{\"goodsList\":[" + listing + "],\"total\":1,\"error\":{}}"), ""},
      {"success said twice",
       "{\"status\":{\"code\":1001,\"message\":" + fakes::json_string("正常") + "},\"success\":true,\"result\":" +
           empty_list + "}",
       ""},
      {"a code member and a message", "{\"code\":500,\"message\":" + busy + ",\"result\":" + empty_list + "}",
       "应答表示失败：服务器繁忙"},
      {"a status frame without a message", "{\"status\":{\"code\":5000},\"result\":" + empty_list + "}",
       "应答未表明成功（代码：5000）"},
      {"no status at all", "{\"result\":" + empty_list + "}", "应答未表明成功"},
      {"no status, only a flag of success", "{\"success\":true,\"data\":" + empty_list + "}", "应答未表明成功"},
      {"a status that is no frame", "{\"status\":1,\"result\":" + empty_list + "}", "应答未表明成功（代码：1）"},
      {"the frame refusing", fakes::backend_json(4005, "服务器繁忙", empty_list), "应答表示失败：服务器繁忙"},
      {"the frame saying 不正常", fakes::backend_json(4005, "不正常", empty_list), "应答表示失败：不正常"},
      {"success false", "{\"success\":false,\"errorMsg\":" + busy + ",\"data\":" + empty_list + "}",
       "应答表示失败：服务器繁忙"},
      {"success false inside the frame of success",
       fakes::backend_json(1001, "正常", "{\"success\":false,\"errMsg\":" + busy + ",\"goodsList\":[],\"total\":0}"),
       "应答表示失败：服务器繁忙"},
      {"a failing status frame inside the frame of success",
       fakes::backend_json(1001, "正常", "{\"status\":{\"code\":5000,\"msg\":" + busy + "},\"goodsList\":[]}"),
       "应答表示失败：服务器繁忙"},
      {"an error code, its list the listing sought", "{\"errorCode\":\"SYSTEM_BUSY\",\"data\":" + with_listing + "}",
       "应答未表明成功（代码：SYSTEM_BUSY）"},
      // A failure said anywhere on the way to the list, beside a frame that says 正常.
      {"a code and a message of failure beside the frame of success",
       "{\"status\":{\"code\":1001,\"msg\":" + fakes::json_string("正常") + "},\"code\":500,\"message\":" + busy +
           ",\"result\":" + empty_list + "}",
       "应答表示失败：服务器繁忙"},
      {"the same, its list the listing sought",
       "{\"status\":{\"code\":1001,\"msg\":" + fakes::json_string("正常") + "},\"code\":500,\"message\":" + busy +
           ",\"result\":" + with_listing + "}",
       "应答表示失败：服务器繁忙"},
      {"a code of failure alone beside the frame of success",
       "{\"status\":{\"code\":1001,\"msg\":" + fakes::json_string("正常") + "},\"code\":500,\"result\":" +
           empty_list + "}",
       "应答未表明成功（代码：500）"},
      {"the frame's own code beside it", "{\"status\":{\"code\":1001,\"msg\":" + fakes::json_string("正常") +
                                            "},\"code\":1001,\"result\":" + empty_list + "}",
       ""},
      {"a message of failure beside the frame's word", "{\"status\":{\"code\":1001,\"msg\":" +
                                                          fakes::json_string("正常") + ",\"message\":" + busy +
                                                          "},\"result\":" + empty_list + "}",
       "应答表示失败：服务器繁忙"},
      {"an error text where the list is",
       fakes::backend_json(1001, "正常", "{\"goodsList\":[],\"total\":0,\"error\":" + fakes::json_string("系统异常") + "}"),
       "应答表示失败：系统异常"},
      {"an error told as an object where the list is",
       fakes::backend_json(1001, "正常",
                           "{\"goodsList\":[],\"total\":0,\"error\":{\"code\":\"E503\",\"msg\":" + busy + "}}"),
       "应答表示失败：服务器繁忙"},
      {"an error code where the list is",
       fakes::backend_json(1001, "正常", "{\"goodsList\":[],\"total\":0,\"errorCode\":\"SYSTEM_BUSY\"}"),
       "应答未表明成功（代码：SYSTEM_BUSY）"},
      {"a flag of failure where the list is",
       fakes::backend_json(1001, "正常", "{\"goodsList\":[],\"total\":0,\"isSuccess\":false}"), "应答未表明成功"},
      {"errors that are empty", fakes::backend_json(1001, "正常", "{\"goodsList\":[],\"total\":0,\"error\":\"\",\"errorCode\":0,\"errMsg\":null}"),
       ""},
      {"a code member and a message, its list the listing sought",
       "{\"code\":500,\"message\":" + busy + ",\"result\":" + with_listing + "}", "应答表示失败：服务器繁忙"},
      {"the frame refusing, no list", fakes::backend_json(4001, "未登录"), "应答表示失败：未登录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An answer without its list is asked for a second time.
    const int tries = c.answer.find("goodsList") == std::string::npos ? 2 : 1;
    market.fail_next(MarketHost::backend, "/pcx/item/list", fakes::json_answer(c.answer), tries);
    const ShopLook look = shop_look_up(backend, "100001", {});
    // The listing is on sale: an answer that counts and lacks it ends the list on sale, and
    // the warehouse lacks it too.
    const bool shows = c.answer.find("100001") != std::string::npos;
    EXPECT_EQ(look.found, shows ? std::vector<std::string>{"100001"} : std::vector<std::string>{});
    EXPECT_EQ(look.complete, c.why.empty());
    EXPECT_EQ(readable(look.request_failure), readable(c.why));
    EXPECT_EQ(look.where, c.why.empty() ? "" : "出售中的商品第1页");
  }
}

// The members live services add to an answer of success, and the failures they say off the
// way to the list, in both kinds of goods list: one that honours its filters (a look by id)
// and one that ignores them (the whole shop read). A member says failure only where it says
// so, wherever it stands: a harmless one changes nothing (a listing missing is missing, the
// whole shop reads), and a failure beside a list of success is a page that failed, with the
// back-end's message or code; a listing such a page shows is found all the same.
TEST_F(ShopLookTest, AMemberSaysFailureOnlyWhereItSaysSoWhereverItStands) {
  const std::string timeout = fakes::json_string("查询超时");
  struct Shape {
    const char* what;
    std::string top, status, result;  // members in the answer's object, its frame, beside the list
    std::string why;                  // empty: harmless
  };
  const Shape shapes[] = {
      {"a top-level code 0", "\"code\":0", "", "", ""},
      {"a top-level code \"0\"", "\"code\":\"0\"", "", "", ""},
      {"a top-level code 200", "\"code\":200", "", "", ""},
      {"code 0 beside the list", "", "", "\"code\":0", ""},
      {"code 0 inside data", "\"data\":{\"code\":0}", "", "", ""},
      {"a message of success", "\"message\":\"success\"", "", "", ""},
      {"操作成功", "\"message\":" + fakes::json_string("操作成功"), "", "", ""},
      {"msg ok beside the list", "", "", "\"msg\":\"ok\"", ""},
      {"success \"True\"", "\"success\":\"True\"", "", "", ""},
      {"a code SUCCESS in the frame", "", "\"retCode\":\"SUCCESS\"", "", ""},
      {"errors none, errmsg ok", "\"errors\":[],\"errcode\":0,\"errmsg\":\"ok\"", "", "", ""},
      {"a failure in meta", "\"meta\":{\"success\":false,\"message\":" + timeout + "}", "", "",
       "应答表示失败：查询超时"},
      {"an error in data", "\"data\":{\"error\":" + timeout + "}", "", "", "应答表示失败：查询超时"},
      {"result.extra.errorMsg", "", "", "\"extra\":{\"errorMsg\":" + timeout + "}", "应答表示失败：查询超时"},
      {"errors listed", "\"errors\":[{\"code\":\"E1\",\"message\":" + timeout + "}]", "", "",
       "应答表示失败：查询超时"},
      {"retCode and errMessage", "\"retCode\":-1,\"errMessage\":" + timeout, "", "", "应答表示失败：查询超时"},
      {"resultCode 500", "\"resultCode\":500", "", "", "应答未表明成功（代码：500）"},
      {"ok false", "\"ok\":false", "", "", "应答未表明成功"},
      {"a code and its message beside the list", "", "", "\"info\":{\"code\":500,\"msg\":" + timeout + "}",
       "应答表示失败：查询超时"},
      {"a failing code in the frame", "", "\"bizCode\":\"LIMITED\"", "", "应答未表明成功（代码：LIMITED）"},
      // Failures said inside arrays, or by a flag of failure, as a live back-end said them.
      {"an error in an element of warnings", "\"warnings\":[{\"detail\":{\"error\":" + timeout + "}}]", "", "",
       "应答表示失败：查询超时"},
      {"success false in an element of data", "\"data\":[{\"success\":false,\"errorMsg\":" + timeout + "}]", "",
       "", "应答表示失败：查询超时"},
      {"meta failed", "\"meta\":{\"failed\":true}", "", "", "应答未表明成功"},
      // Harmless members as JSON means them, however written and however deep.
      {"code 200.0", "\"code\":200.0", "", "", ""},
      {"the frame's code as text", "\"code\":\"1001\"", "", "", ""},
      {"status true beside the list", "", "", "\"status\":true", ""},
      {"操作成功！", "\"message\":" + fakes::json_string("操作成功！"), "", "", ""},
      {"harmless objects twelve levels deep",
       "\"deep\":{\"a\":[{\"b\":{\"c\":[{\"d\":{\"e\":{\"f\":[{\"code\":0,\"msg\":\"ok\"}]}}}]}}]}", "", "", ""},
  };
  const auto shop = [&](const Shape& shape, fakes::FakeGoodsFilter filter) {
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s = FakeShelfState();
      s.goods.clear();
      s.goods_page_size = 10;
      s.goods_filter = filter;
      s.goods = numbered_goods(40, 810000);
      s.members_top = shape.top;
      s.members_status = shape.status;
      s.members_result = shape.result;
    });
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const bool harmless = shape.why.empty();
    // Filters honoured: a listing missing is missing only where the page counts.
    shop(shape, fakes::FakeGoodsFilter::substring);
    const ShopLook missing = shop_look_up(backend, "819999", {});
    EXPECT_EQ(missing.complete, harmless);
    EXPECT_TRUE(missing.found.empty());
    EXPECT_EQ(readable(missing.request_failure), readable(shape.why));
    EXPECT_EQ(missing.where, harmless ? "" : "出售中的商品第1页");
    EXPECT_THAT(shop_look_up(backend, "810003", {}).found, ElementsAre("810003")) << "a page shows what it holds";

    // Filters ignored: the whole shop reads only where every page counts; a listing its first
    // page showed is found whatever it said.
    shop(shape, fakes::FakeGoodsFilter::ignored);
    ShopGoodsIndex index;
    const ShopLook read = index.read(backend);
    EXPECT_EQ(read.complete, harmless);
    EXPECT_EQ(index.ready(), harmless);
    EXPECT_EQ(readable(read.request_failure), readable(shape.why));
    EXPECT_EQ(index.size(), harmless ? 40u : 20u) << "each list's first page shows what it holds";
    EXPECT_THAT(index.look_up("810002", {}).found, ElementsAre("810002"));
  }
  // A list whose name the answers write with an escape is the list: the whole shop reads.
  shop(shapes[0], fakes::FakeGoodsFilter::ignored);
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s.list_name_escaped = true; });
  ShopGoodsIndex index;
  EXPECT_TRUE(index.read(backend).complete);
  EXPECT_EQ(index.size(), 40u);
  EXPECT_TRUE(shop_look_up(backend, "819999", {}).complete);
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
}

// A look that can finish neither list names both places and reasons: a list on sale shorter
// than its total and a warehouse that fails each hold the row, so the row names each.
TEST_F(ShopLookTest, ALookThatCannotFinishEitherListNamesBoth) {
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s = FakeShelfState();
    s.goods.clear();
    s.goods_page_size = 10;
    s.goods = numbered_goods(20, 820000);
    s.counted_not_shown = {"820000"};
    s.goods_filter = fakes::FakeGoodsFilter::ignored;
  });
  // The list on sale shows 9 of the 10 it counts, on two readings of a page and its empty
  // next (4 answers); the warehouse's first answer then fails.
  market.with_part<FakeShelfState>([](FakeShelfState& s) {
    s.goods_page_seen = [&s, asked = 0](int) mutable {
      if (++asked == 5) s.answers_failed = 1;
    };
  });
  ShopGoodsIndex index;
  const ShopLook read = index.read(backend);
  EXPECT_FALSE(read.complete);
  EXPECT_FALSE(read.short_of_total) << "a failed list is not ended by the count";
  EXPECT_EQ(read.where, "出售中的商品第2页");
  EXPECT_EQ(readable(read.request_failure), readable("只读到9件，少于列表所说的10件"));
  EXPECT_THAT(read.also, ElementsAre("仓库中的商品第1页：应答表示失败：访问过于频繁，请稍后再试"));
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
}

// The whole shop read anew to confirm what a first reading lacked. It ends as soon as it has
// seen every listing it is read for (a listing that moved onto a page already read costs the
// pages up to where it now stands); read to its end, it confirms only where it shows every
// other listing as the readings before did: a listing gone or come since (a listing moving
// onto a page already read in both readings brings one) leaves it incomplete, the caller's
// own listings aside. Whatever its end, the index keeps what any reading showed.
TEST_F(ShopLookTest, AReadingAnewConfirmsOnlyWhereItAgreesInEveryOtherListing) {
  using Move = FakeShelfState::ListingMove;
  const auto sample = [](int n) { return fakes::fake_sample_goods(n, Place::on_sale); };
  // 100001 leaves the list on sale as its page 2 is asked for the first time: 100004 slips
  // onto page 1, already read, and 100050 joins at the end.
  const Move moved_once{"1", 2, "100001", sample(50)};
  struct Case {
    const char* what;
    std::vector<Move> moves;
    std::function<void(FakeShelfState&, ShopGoodsIndex&)> between;  // after the first reading
    ShopSought sought;
    std::string where, why;  // empty: complete
    int readings;
    std::vector<std::string> found;
    std::size_t requests;  // of the reading anew; 0: to both lists' ends
  };
  const auto nothing = [](FakeShelfState&, ShopGoodsIndex&) {};
  const auto fails_on = [](fakes::FakeFailedAnswer shape, int at) {
    return [=](FakeShelfState& s, ShopGoodsIndex&) {
      s.failed_shape = shape;
      s.failed_with_page = true;
      s.goods_page_seen = [&s, at](int page) {
        if (page == at) s.answers_failed = 1;
      };
    };
  };
  const std::string differ = "与之前的读取不一致";
  const Case cases[] = {
      {"the shop as it was, the whole shop", {}, nothing, {}, "", "", 2, {}, 0},
      {"a moved listing sought by id", {moved_once}, nothing, {{"100004"}, {}, {}, {}}, "", "", 1, {"100004"}, 1},
      {"a moved listing sought by title", {moved_once}, nothing, {{}, {" 样品商品4"}, {}, {}}, "", "", 1, {"100004"}, 1},
      {"a moved listing sought by code", {moved_once}, nothing, {{}, {}, {"HX-4"}, {}}, "", "", 1, {"100004"}, 1},
      {"a moved listing sought by id and another missing", {moved_once}, nothing, {{"100004", "100099"}, {}, {}, {}},
       "", "", 2, {"100004"}, 0},
      {"a title sought whose listing is passed over",
       {moved_once},
       nothing,
       {{}, {"样品商品4"}, {}, [](const std::string& id) { return id == "100004"; }},
       "",
       "",
       2,
       {},
       0},
      // 100001 comes back before it as the warehouse is read, and leaves again as page 2 is
      // asked for once more: 100004 is missed by both readings, and only 100052, joining in
      // the second, shows the shop moving.
      {"a listing moving onto a page already read in both readings",
       {moved_once, {"2", 1, "100001", sample(51)}, {"1", 2, "100001", sample(52), 2}},
       nothing,
       {{"100004"}, {}, {}, {}},
       "出售中的商品",
       differ + "（多了1件）",
       1,
       {},
       0},
      {"a listing deleted between the readings", {},
       [](FakeShelfState& s, ShopGoodsIndex&) { s.find_goods("100009")->place = Place::deleted; }, {}, "仓库中的商品",
       differ + "（少了1件）", 1, {}, 0},
      {"one gone, one come", {},
       [&](FakeShelfState& s, ShopGoodsIndex&) {
         s.find_goods("100009")->place = Place::deleted;
         s.goods.push_back(sample(60));
       },
       {}, "出售中的商品、仓库中的商品", differ + "（少了1件，多了1件）", 1, {}, 0},
      {"the caller's own listings, one shown and one not yet", {},
       [&](FakeShelfState& s, ShopGoodsIndex& index) {
         s.goods.push_back(sample(70));
         index.add("100070", "样品商品70");
         index.add("100071", "样品商品71");
       },
       {}, "", "", 2, {}, 0},
      {"a first page that does not say success", {},
       fails_on(fakes::FakeFailedAnswer::status_without_message, 1), {{"100002"}, {}, {}, {}}, "出售中的商品第1页",
       "应答未表明成功（代码：5000）", 1, {"100002"}, 1},
      {"a page failing with the listing sought", {}, fails_on(fakes::FakeFailedAnswer::code_member, 2),
       {{"100005"}, {}, {}, {}}, "出售中的商品第2页", "应答表示失败：服务器繁忙", 1, {"100005"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market.with_part<FakeShelfState>([&](FakeShelfState& s) {
      s = FakeShelfState();
      s.goods_filter = fakes::FakeGoodsFilter::ignored;
      s.listing_moves = c.moves;
      for (int n = 1; n <= 11; ++n) s.codes[std::to_string(100000 + n)] = "HX-" + std::to_string(n);
    });
    ShopGoodsIndex index;
    ASSERT_TRUE(index.read(backend).complete);
    std::vector<std::string> known;  // what the first reading and the caller put in
    market.with_part<FakeShelfState>([&](FakeShelfState& s) { c.between(s, index); });
    for (int n = 1; n <= 71; ++n) {
      if (const std::string id = std::to_string(100000 + n); !index.look_up(id, {}).found.empty()) known.push_back(id);
    }
    market.forget_calls();
    const ShopLook again = index.read_again(backend, c.sought);
    EXPECT_EQ(again.complete, c.why.empty());
    EXPECT_EQ(again.where, c.where);
    EXPECT_EQ(readable(again.request_failure), readable(c.why));
    EXPECT_EQ(again.found, c.found);
    EXPECT_EQ(index.readings(), c.readings);
    if (c.requests > 0) {
      EXPECT_EQ(market.call_count(MarketHost::backend, "/pcx/item/list"), c.requests);
    }
    for (const std::string& id : known) EXPECT_THAT(index.look_up(id, {}).found, ElementsAre(id)) << "forgot " << id;
    for (const std::string& id : again.found) EXPECT_THAT(index.look_up(id, {}).found, ElementsAre(id));
  }
  market.with_part<FakeShelfState>([](FakeShelfState& s) { s = FakeShelfState(); });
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
