#include "market/pictures_ahead.h"

#include "picture/market_picture_rules.h"
#include "picture/picture_routines.h"
#include "platform/seller_port.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tavrilo::market {
namespace {

// One thread that fits pictures for the thread that owns it, in the order asked. It stays
// for the owner's life, so its pixel buffers are reused from picture to picture.
class FittingThread {
 public:
  FittingThread() : thread_([this](std::stop_token stop) { run(stop); }) {}
  ~FittingThread() { thread_.request_stop(); }
  FittingThread(const FittingThread&) = delete;
  FittingThread& operator=(const FittingThread&) = delete;

  std::future<picture::Bytes> fit(std::string path, std::string group) {
    std::packaged_task<picture::Bytes()> task([path = std::move(path), group = std::move(group)] {
      return picture::picture_prepare_for_upload(picture::picture_fetch_bytes(path, {}), group,
                                                 platform::quiet_port());
    });
    std::future<picture::Bytes> result = task.get_future();
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result;
  }

 private:
  void run(std::stop_token stop) {
    for (;;) {
      std::packaged_task<picture::Bytes()> task;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::packaged_task<picture::Bytes()>> tasks_;
  std::jthread thread_;  // last: starts once the rest is made
};

FittingThread& fitting_thread() {
  thread_local FittingThread thread;
  return thread;
}

bool from_file(const std::string& picture) { return !picture.empty() && !picture::picture_fetch_is_address(picture); }

// The next record's first picture, fitted while the record before was saved.
struct Carried {
  PicturesAhead::Entry entry;
  std::future<picture::Bytes> fitted;
};

std::optional<Carried>& carried() {
  thread_local std::optional<Carried> waiting;
  return waiting;
}

}  // namespace

PicturesAhead::PicturesAhead(std::vector<Entry> order, std::optional<Entry> then)
    : order_(std::move(order)), own_count_(order_.size()) {
  if (then) order_.push_back(std::move(*then));
  std::optional<Carried> before = std::exchange(carried(), std::nullopt);
  if (before && own_count_ > 0 && before->entry == order_[0]) {
    pending_.emplace_back(0, std::move(before->fitted));
    next_start_ = 1;
  }
  fill();
}

PicturesAhead::~PicturesAhead() {
  for (auto& [index, fitted] : pending_) {
    if (index == own_count_) {
      carried() = Carried{order_[own_count_], std::move(fitted)};
    } else {
      fitted.wait();
    }
  }
}

void PicturesAhead::fill() {
  // A few at most: the fitted bytes wait in memory until their upload.
  constexpr std::size_t kMostAhead = 3;
  while (pending_.size() < kMostAhead && next_start_ < order_.size()) {
    const Entry& entry = order_[next_start_];
    if (from_file(entry.first)) pending_.emplace_back(next_start_, fitting_thread().fit(entry.first, entry.second));
    ++next_start_;
  }
}

bool PicturesAhead::take(const std::string& picture, const std::string& group, picture::Bytes& fitted) {
  const Entry wanted{picture, group};
  std::size_t at = cursor_;
  while (at < own_count_ && order_[at] != wanted) ++at;
  // A picture the order does not expect is fitted by the caller; nothing ahead changes.
  if (at == own_count_) return false;
  bool made = false;
  // Under way first: this picture and any passed over.
  while (!pending_.empty() && pending_.front().first <= at) {
    picture::Bytes bytes = pending_.front().second.get();
    if (pending_.front().first == at) {
      fitted = std::move(bytes);
      made = true;
    }
    pending_.pop_front();
  }
  cursor_ = at + 1;
  next_start_ = std::max(next_start_, cursor_);
  fill();
  return made;
}

}  // namespace tavrilo::market
