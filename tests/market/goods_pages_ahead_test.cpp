// Pages asked ahead of their reader: in order, each once, within their bounds, and a reader
// that goes or stops never waits for a page still on its way.

#include "market/goods_pages_ahead.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrilo::market {
namespace {

using ::testing::ElementsAre;

// A goods list stand-in: records the pages asked for; a page listed in `failing` answers
// with a failed request, one in `hanging` holds until its stop token ends it, one in
// `throwing` throws.
class Pages {
 public:
  std::vector<int> failing, hanging, throwing;

  GoodsPagesAhead::Fetch fetch() {
    return [this](int page, std::stop_token stop) {
      {
        std::lock_guard guard(lock_);
        asked_.push_back(page);
      }
      changed_.notify_all();
      BackendAnswer answer;
      answer.raw = "page " + std::to_string(page);
      if (listed(throwing, page)) throw std::runtime_error("no memory for page " + std::to_string(page));
      if (listed(failing, page)) answer.request_failure = "HTTP 500";
      if (listed(hanging, page)) {
        std::mutex m;
        std::condition_variable_any ended;
        std::unique_lock hold(m);
        ended.wait(hold, stop, [] { return false; });
        answer.request_failure = "stopped";
        ++stopped_;
      }
      return answer;
    };
  }
  std::vector<int> asked() const {
    std::lock_guard guard(lock_);
    return asked_;
  }
  // Waits until `count` pages were asked for.
  void wait_asked(std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return asked_.size() >= count; });
  }
  int stopped() const { return stopped_; }

 private:
  static bool listed(const std::vector<int>& pages, int page) {
    for (int p : pages) {
      if (p == page) return true;
    }
    return false;
  }
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> asked_;
  std::atomic<int> stopped_{0};
};

TEST(GoodsPagesAhead, EveryPageIsAskedOnceInOrderWithinItsBound) {
  {
    SCOPED_TRACE("a reading to its end: the pages its bound gives, each once");
    Pages pages;
    {
      GoodsPagesAhead ahead(pages.fetch(), 3, 8, {});
      for (int page = 3; page <= 8; ++page) EXPECT_EQ(ahead.take(page)->raw, "page " + std::to_string(page));
    }
    EXPECT_THAT(pages.asked(), ElementsAre(3, 4, 5, 6, 7, 8));
  }
  {
    SCOPED_TRACE("past the bound a page is asked only when the reader takes it; a later bound moves on");
    Pages pages;
    {
      GoodsPagesAhead ahead(pages.fetch(), 2, 3, {});
      EXPECT_EQ(ahead.take(2)->raw, "page 2");
      EXPECT_EQ(ahead.take(3)->raw, "page 3");
      EXPECT_EQ(ahead.take(4)->raw, "page 4");
      ahead.allow_to(6);
      ahead.allow_to(5);  // a lower bound changes nothing
      EXPECT_EQ(ahead.take(5)->raw, "page 5");
      EXPECT_EQ(ahead.take(6)->raw, "page 6");
    }
    EXPECT_THAT(pages.asked(), ElementsAre(2, 3, 4, 5, 6));
  }
  {
    SCOPED_TRACE("a reading that ends early: at most two pages past the one it took");
    Pages pages;
    {
      GoodsPagesAhead ahead(pages.fetch(), 2, 1000, {});
      EXPECT_EQ(ahead.take(2)->raw, "page 2");
      pages.wait_asked(3);
    }
    EXPECT_THAT(pages.asked(), ElementsAre(2, 3, 4));
  }
}

TEST(GoodsPagesAhead, NoPageIsAskedAheadOfTheReaderAfterAFailedOne) {
  Pages pages;
  pages.failing = {4};
  {
    GoodsPagesAhead ahead(pages.fetch(), 2, 100, {});
    EXPECT_EQ(ahead.take(2)->request_failure, "");
    EXPECT_EQ(ahead.take(3)->request_failure, "");
    EXPECT_EQ(ahead.take(4)->request_failure, "HTTP 500");
  }
  EXPECT_THAT(pages.asked(), ElementsAre(2, 3, 4)) << "the reader gave up at the failed page";

  Pages again;
  again.failing = {3};
  {
    GoodsPagesAhead ahead(again.fetch(), 2, 5, {});
    EXPECT_EQ(ahead.take(2)->raw, "page 2");
    EXPECT_EQ(ahead.take(3)->request_failure, "HTTP 500");
    EXPECT_EQ(ahead.take(4)->raw, "page 4") << "a reader reading on past a failed page has its pages";
    EXPECT_EQ(ahead.take(5)->raw, "page 5");
  }
  EXPECT_THAT(again.asked(), ElementsAre(2, 3, 4, 5));
}

TEST(GoodsPagesAhead, AReaderThatGoesOrStopsNeverWaitsForAPageOnItsWay) {
  {
    SCOPED_TRACE("the reader goes while the page ahead hangs");
    Pages pages;
    pages.hanging = {3};
    {
      GoodsPagesAhead ahead(pages.fetch(), 2, 10, {});
      EXPECT_EQ(ahead.take(2)->raw, "page 2");
      pages.wait_asked(2);
    }
    EXPECT_EQ(pages.stopped(), 1);
  }
  {
    SCOPED_TRACE("the reader's stop ends the page it waits for");
    Pages pages;
    pages.hanging = {2};
    std::stop_source stop;
    GoodsPagesAhead ahead(pages.fetch(), 2, 10, stop.get_token());
    pages.wait_asked(1);
    stop.request_stop();
    EXPECT_EQ(ahead.take(2)->request_failure, "stopped");
  }
  {
    SCOPED_TRACE("a stop that came before");
    Pages pages;
    pages.hanging = {5};
    std::stop_source stop;
    stop.request_stop();
    GoodsPagesAhead ahead(pages.fetch(), 5, 10, stop.get_token());
    EXPECT_EQ(ahead.take(5)->request_failure, "stopped");
  }
}

// The time bound is decided as each page is to be asked, as the reader decides it asking
// for a page itself: a reading whose time runs out with two pages asked has no third.
TEST(GoodsPagesAhead, NoPageIsAskedOnceTheReadingsTimeIsUp) {
  Pages pages;
  {
    GoodsPagesAhead ahead(pages.fetch(), 2, 10, {}, [&pages] { return pages.asked().size() < 2; });
    EXPECT_EQ(ahead.take(2)->raw, "page 2");
    EXPECT_EQ(ahead.take(3)->raw, "page 3");
    EXPECT_FALSE(ahead.take(4).has_value());
  }
  EXPECT_THAT(pages.asked(), ElementsAre(2, 3));
}

TEST(GoodsPagesAhead, WhatAskingForAPageThrewIsThrownToItsReader) {
  Pages pages;
  pages.throwing = {3};
  GoodsPagesAhead ahead(pages.fetch(), 2, 10, {});
  EXPECT_EQ(ahead.take(2)->raw, "page 2");
  EXPECT_THROW(ahead.take(3), std::runtime_error);
}

}  // namespace
}  // namespace tavrilo::market
