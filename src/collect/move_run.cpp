#include "collect/move_run.h"

#include "collect/address_walk.h"

namespace tavrilo::collect {
namespace {

constexpr CollectMode kMode = CollectMode::Move;

// Gives every item of the move the editor as it was when the move started.
class FixedEditor final : public items::EditorSnapshotSource {
 public:
  explicit FixedEditor(items::EditorSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
  items::EditorSnapshot editor_snapshot() override { return snapshot_; }

 private:
  const items::EditorSnapshot snapshot_;
};

}  // namespace

int MoveHandOver::move_queue_ready() const {
  const Phase phase = phase_.load();
  return phase == Phase::finished || phase == Phase::handed_over ? 1 : 0;
}

bool MoveHandOver::loading() const { return phase_.load() == Phase::loading; }

items::EditorSnapshot editor_snapshot_cleared(const items::EditorSnapshot& snapshot) {
  items::EditorSnapshot cleared;
  cleared.选择列表框_店铺分类 = snapshot.选择列表框_店铺分类;
  cleared.选择列表框_属性元素 = snapshot.选择列表框_属性元素;
  return cleared;
}

CollectRunSummary collect_move_queue(const MoveRunInput& input, CollectRunServices& services,
                                     MoveRunObserver& observer, MoveHandOver& hand_over, std::stop_token stop) {
  CollectRunSummary summary;
  services.store.clear(items::StoreList::MoveQueue);
  observer.button_enabled(kMode, false);
  observer.button_caption(kMode, std::string(kMoveButtonRunning));
  services.move_mode.store(1);
  hand_over.set_phase(MoveHandOver::Phase::loading);
  hand_over.set_timer_running(true);
  observer.move_timer_start(kMoveTimerPeriod);
  observer.queue_echo_clear();
  observer.run_log_started(kMode);

  // On the second tab the editor is cleared once before the first line unless its texts
  // are meant for every item; the items then see it as the clearing left it.
  const bool clear_editor = input.addresses.tab == CollectTab::multiple && !input.unified_info;
  FixedEditor editor(clear_editor ? editor_snapshot_cleared(input.editor) : input.editor);
  CollectRunServices run{services.requests, services.hosts,         services.relay,
                         services.gzip,     services.store,         services.mapper,
                         editor,            services.read_settings, services.picture_temp_folder,
                         services.move_mode, services.random,    services.before_assembly};

  const AddressWalk walk = address_walk(
      input.addresses, {kMoveQueueTabCaption, kMoveProgressLead}, observer, stop,
      [&](const std::string& line) {
        const DispatchResult result = collect_one_line(line, kMode, run, observer, stop);
        switch (run_log_line(line, result, true, stop, observer)) {
          case LineResult::collected:
            ++summary.handed_over;
            break;
          case LineResult::failed:
            ++summary.failed;
            break;
          case LineResult::stopped:
            break;
        }
      },
      [&] {
        if (clear_editor) observer.item_editor_clear();
      });
  summary.lines = walk.lines;
  summary.dispatched = walk.dispatched;
  summary.stopped = stop.stop_requested();
  if (!summary.stopped) observer.run_log_finished(run_log_summary_text(summary.handed_over, summary.failed));

  // A stopped move is not published: the timer's next tick ends it.
  hand_over.set_phase(summary.stopped ? MoveHandOver::Phase::stopped : MoveHandOver::Phase::finished);
  observer.button_caption(kMode, std::string(kMoveButtonIdle));
  observer.loading_panel_visible(false);
  observer.button_enabled(kMode, true);
  return summary;
}

MoveStart start_collect_move_queue(CollectionWorker& worker, MoveRunInput input, CollectRunServices& services,
                                   MoveRunObserver& observer, MoveHandOver& hand_over,
                                   const PublishingBusy& publishing) {
  if (worker.running()) return MoveStart::collection_busy;
  if (publishing.publishing_busy()) return MoveStart::publishing_busy;
  // Loading from this moment on, so that the publishing window cannot open between the
  // click and the worker's first step.
  const MoveHandOver::Phase before = hand_over.phase();
  hand_over.set_phase(MoveHandOver::Phase::loading);
  const bool started = worker.start([input = std::move(input), &services, &observer, &hand_over](std::stop_token stop) {
    collect_move_queue(input, services, observer, hand_over, stop);
  });
  if (!started) {
    hand_over.set_phase(before);
    return MoveStart::collection_busy;
  }
  return MoveStart::started;
}

MoveTick move_timer_tick(MoveHandOver& hand_over, const items::ItemStore& store, const PublishingBusy& publishing,
                         MoveRunObserver& observer) {
  // A tick that was already queued when the timer stopped changes nothing.
  if (!hand_over.timer_running()) return MoveTick::idle;
  switch (hand_over.phase()) {
    case MoveHandOver::Phase::loading:
      return MoveTick::waiting;
    case MoveHandOver::Phase::idle:
    case MoveHandOver::Phase::stopped:
    case MoveHandOver::Phase::handed_over:
      hand_over.set_timer_running(false);
      observer.move_timer_stop();
      return MoveTick::ended;
    case MoveHandOver::Phase::finished:
      break;
  }
  // The publishing window opened meanwhile (from the main window): the move waits for it
  // to close rather than open a second one over it.
  if (publishing.publishing_busy()) return MoveTick::waiting;

  hand_over.set_timer_running(false);
  observer.move_timer_stop();
  const std::size_t count = store.count(items::StoreList::MoveQueue);
  hand_over.set_move_queue_count(count);
  hand_over.set_phase(MoveHandOver::Phase::handed_over);
  if (count == 0) return MoveTick::ended;
  observer.open_publish_window(count);
  return MoveTick::publish_opened;
}

}  // namespace tavrilo::collect
