#pragma once
// Small pieces the login windows share: the captcha strips laid over a captcha picture,
// what every login window does to the other windows when it opens, message boxes, and a
// worker whose result comes back on the window's thread.

#include "picture/picture_format.h"

#include <QLabel>
#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavrilo::gui {

// A transparent strip over a captcha picture: a left press counts as a click.
class CaptchaStrip : public QWidget {
  Q_OBJECT

 public:
  explicit CaptchaStrip(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// The 300 x 300 picture box `图片框_验证码` with the strips `透_0` to `透_3` at the heights
// 0, 72, 147 and 226; a click on strip n calls `on_click` with n.
QLabel* make_captcha_box(QWidget* parent, const std::function<void(int)>& on_click);
// Shows picture bytes in the box; bytes that are no picture leave it empty.
void show_captcha_picture(QLabel* box, const picture::Bytes& bytes);

// A login window opened: the collection window hides while `window` is open, the main window
// stops staying on top,
// and, when asked, its edge-hiding timer stops.
void login_window_opened(QWidget* window, bool stop_edge_timer);
// The visible top-level window of that object name; nullptr when none.
QWidget* find_window(const QString& object_name);

// A message box titled "提示" through the UI hooks.
void message_box(std::string_view text, int style);

// Runs work on a thread of its own and hands its result to `done` on the receiver's thread,
// unless the receiver is gone or the run was superseded by a later one: the newest run's
// result is the one shown. The receiver owns the worker. Restarting asks the running work
// to stop and leaves it to finish on its own; the destructor waits for all of them.
class WindowWorker {
 public:
  WindowWorker() = default;
  ~WindowWorker() { stop_all(); }
  WindowWorker(const WindowWorker&) = delete;
  WindowWorker& operator=(const WindowWorker&) = delete;

  template <class Result>
  void start(QObject* receiver, std::function<Result(std::stop_token)> work, std::function<void(Result)> done) {
    supersede();
    const unsigned generation = ++generation_;
    busy_ = true;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    running_ = {std::jthread([this, receiver, generation, finished, work = std::move(work),
                              done = std::move(done)](std::stop_token stop) {
                  Result result = work(stop);
                  if (!stop.stop_requested()) {
                    // Runs on the receiver's thread, where generation_ is kept. The receiver
                    // is alive: its worker member waits for this thread before it goes, and
                    // an event still queued goes with it.
                    QMetaObject::invokeMethod(
                        receiver,
                        [this, generation, done, result = std::move(result)]() mutable {
                          if (generation != generation_) return;
                          busy_ = false;
                          done(std::move(result));
                        },
                        Qt::QueuedConnection);
                  }
                  finished->store(true);
                }),
                finished};
  }

  bool busy() const { return busy_; }
  // Asks every run to stop and waits for them: for the window's destructor.
  void stop_all();

 private:
  struct Run {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void supersede();

  Run running_;
  std::vector<Run> retired_;
  unsigned generation_ = 0;
  bool busy_ = false;
};

}  // namespace tavrilo::gui
