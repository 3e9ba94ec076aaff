#pragma once
// The pages of one long reading of a goods list asked for ahead of their reader, on a thread
// of its own. Reading a page (its listings noted, compared, counted) takes the reader tens
// of microseconds; asked for while the page before it is read, the next page is on its way
// by then, and the requests follow one another as closely as the back-end answers them.
// Only the pages the reading goes on to anyway are asked ahead: up to the bound the reader
// gives (the page past the last its total gives, which a reading asks for to see the list
// end, within the listings it may read), no further than two pages past the one the reader has taken, none
// after a page whose request failed unless the reader asks for it, and none once the
// reading's time is up: that is decided as each page is asked, as the reader would decide
// it asking for the page itself. A reading that ends before those pages (a listing sought is
// found, the list changed under it, a page said no) has asked for at most two pages more
// than it read: the page still on its way is given up at once.
//
// Needs: a way to ask for one page (the goods list's request), the reader's stop token,
// whether the reading's time lasts. Offers: the pages in their order (take), a bound moved on as the total is learnt
// (allow_to). The requests go out one at a time, never two at once, in the order of their
// pages.

#include "market/market_session.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace tavrilo::market {

class GoodsPagesAhead {
 public:
  // Asks for one page; called on the thread of this object only, with a stop token that
  // ends the request when the reader stops or goes.
  using Fetch = std::function<BackendAnswer(int page, std::stop_token stop)>;

  // Whether a page may still be asked for (the reading's time bound): a page it refuses is
  // not asked, and no page after it is asked ahead.
  using InTime = std::function<bool()>;

  // Pages from `first` on may be asked for ahead, up to `last` (allow_to moves it on).
  GoodsPagesAhead(Fetch fetch, int first, int last, std::stop_token stop, InTime in_time = {});
  // Gives up the page on its way and waits for its request to end.
  ~GoodsPagesAhead();
  GoodsPagesAhead(const GoodsPagesAhead&) = delete;
  GoodsPagesAhead& operator=(const GoodsPagesAhead&) = delete;

  // Pages up to `last` may be asked for ahead; a lower bound than before changes nothing.
  void allow_to(int last);
  // The answer to `page`, the next in order from `first` on: asked ahead, or asked for now
  // when it was not (past the bound, or after a failed page); none when the reading's time
  // was up as it was to be asked. What the request threw is thrown here.
  std::optional<BackendAnswer> take(int page);

 private:
  // The pages asked for, beyond the one the reader takes next, at most.
  static constexpr int kAhead = 2;

  struct Asked {
    int page = 0;
    BackendAnswer answer;
    std::exception_ptr thrown;
    bool out_of_time = false;
  };

  void ask_pages();
  bool may_ask() const;

  Fetch fetch_;
  InTime in_time_;
  std::mutex lock_;
  std::condition_variable changed_;
  int next_;             // the next page to ask for
  int last_;             // the last page that may be asked for ahead
  int taken_;            // the next page the reader takes
  bool failed_ = false;  // the last page's request failed: no page is asked ahead of the reader
  bool waiting_ = false;  // the reader waits for page taken_
  bool leaving_ = false;
  std::deque<Asked> asked_;  // answered, not taken yet, in page order
  // Ends the request on its way: the reader's stop, or this object going.
  std::stop_source stop_;
  struct PassStop {
    std::stop_source* to;
    void operator()() const noexcept { to->request_stop(); }
  };
  std::stop_callback<PassStop> reader_stop_;
  // Last: started once every member above is made, and joined before any of them goes.
  std::jthread thread_;
};

}  // namespace tavrilo::market
