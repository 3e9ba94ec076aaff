#pragma once
// The one-key move: the window's addresses are collected into the move list on the
// collection worker, and once the last one is in, the window's timer hands the move over
// to publishing.
//
// The move reads the main window's editor (its non-empty texts and pictures replace the
// collected ones) through a snapshot that the window takes on the GUI thread when the
// move starts; the worker never reads a control. A move empties the move list that
// publishing works through, so it is refused while publishing runs or the publishing
// window is open, and the hand-over waits while that window is open.

#include "collect/collect_run.h"
#include "items/editor_snapshot.h"
#include "items/item_store.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::collect {

// Captions of 按钮_一键搬家, the queue tab's caption and the progress text's lead.
inline constexpr std::string_view kMoveButtonIdle = "一键搬家";
inline constexpr std::string_view kMoveButtonRunning = "正在加载";
inline constexpr std::string_view kMoveQueueTabCaption = "搬家队列";
inline constexpr std::string_view kMoveProgressLead = "正在加载第";
// The period of 时钟_开始一键搬家吗.
inline constexpr std::chrono::milliseconds kMoveTimerPeriod{1000};
// What ticking 选择框_统一信息 tells the seller (a box titled "提示", no icon).
inline constexpr std::string_view kUnifiedInfoNote =
    "仅对多商品批量一键搬家有效，可在批量搬家时统一设置商品描述，标签，尺码，颜色，库存，货号，价格，标题";
// Why a move did not start (for the window's box, titled "提示").
inline constexpr std::string_view kMoveRefusedWhilePublishing =
    "正在发布商品，请等发布结束并关闭发布窗口后再一键搬家";
inline constexpr std::string_view kRefusedWhileCollecting = "正在采集商品，请等待当前任务结束";

// What the collection window does for a move beyond a collect run's reports. The worker
// calls item_editor_clear and move_timer_start (as it calls the reports it inherits) on
// its own thread, so the window posts them to the GUI thread in their order;
// move_timer_tick calls move_timer_stop and open_publish_window on the GUI thread.
class MoveRunObserver : public CollectRunObserver {
 public:
  // item_editor_clear on the main window: empties the editor's boxes and picture list
  // (its check lists stay), with the hint "信息已清空".
  virtual void item_editor_clear() = 0;
  // Starts (or restarts) 时钟_开始一键搬家吗 with the period; its ticks call
  // move_timer_tick on the GUI thread.
  virtual void move_timer_start(std::chrono::milliseconds period) = 0;
  virtual void move_timer_stop() = 0;
  // Opens 窗口_发布商品 modally over the main window in move mode; it lists the move list
  // and starts publishing it at once.
  virtual void open_publish_window(std::size_t move_queue_count) = 0;
};

// Whether publishing is busy: a publishing run in progress, or the publishing window open.
class PublishingBusy {
 public:
  virtual ~PublishingBusy() = default;
  virtual bool publishing_busy() const = 0;
};

// The hand-over between the move worker and the window's timer. The application keeps
// one; the worker writes it, the timer and the publishing window read it.
class MoveHandOver {
 public:
  // move_queue_ready: 0 while a move is loading (or none ever ran, or it was stopped), 1
  // once the last move finished.
  int move_queue_ready() const;
  // A move is collecting: the publishing window must not open meanwhile.
  bool loading() const;
  // move_queue_count: the records the move publishes, counted when it was handed over;
  // publishing sets it back to 0 when it has finished.
  std::size_t move_queue_count() const { return count_.load(); }
  void set_move_queue_count(std::size_t count) { count_.store(count); }
  // Whether 时钟_开始一键搬家吗 is meant to run.
  bool timer_running() const { return timer_.load(); }

  enum class Phase { idle, loading, finished, stopped, handed_over };
  Phase phase() const { return phase_.load(); }
  void set_phase(Phase phase) { phase_.store(phase); }
  void set_timer_running(bool running) { timer_.store(running); }

 private:
  std::atomic<Phase> phase_{Phase::idle};
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> timer_{false};
};

// The move's input, read on the GUI thread when it starts.
struct MoveRunInput {
  CollectRunInput addresses;
  bool unified_info = false;      // 选择框_统一信息 ticked
  items::EditorSnapshot editor;   // the main window's editor at the start
};

// The editor as item_editor_clear leaves it: the text boxes and the picture list empty,
// the shop categories and property elements as they were.
items::EditorSnapshot editor_snapshot_cleared(const items::EditorSnapshot& snapshot);

// collect_move_queue: the move on the worker thread. `services.editor` is not read: every
// item is built with the editor of `input` (cleared once first on the second tab unless
// 统一信息 is ticked). A stopped move hands nothing over.
CollectRunSummary collect_move_queue(const MoveRunInput& input, CollectRunServices& services,
                                     MoveRunObserver& observer, MoveHandOver& hand_over, std::stop_token stop);

enum class MoveStart {
  started,
  collection_busy,  // another collection worker runs: nothing changed
  publishing_busy,  // publishing runs or its window is open: nothing changed
};

// The click on 按钮_一键搬家: starts collect_move_queue on the worker. The services,
// observer and hand-over must outlive the run.
MoveStart start_collect_move_queue(CollectionWorker& worker, MoveRunInput input, CollectRunServices& services,
                                   MoveRunObserver& observer, MoveHandOver& hand_over,
                                   const PublishingBusy& publishing);

enum class MoveTick {
  idle,             // the timer is not meant to run: nothing done
  waiting,          // the move is still loading, or publishing is busy: ask again next tick
  ended,            // the move ended without anything to publish (stopped, no record): timer off
  publish_opened,   // the publishing window was opened with the move list
};

// move_timer_tick, on the GUI thread at each tick of 时钟_开始一键搬家吗.
MoveTick move_timer_tick(MoveHandOver& hand_over, const items::ItemStore& store, const PublishingBusy& publishing,
                         MoveRunObserver& observer);

}  // namespace tavrilo::collect
