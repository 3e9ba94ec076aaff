/*
 * Reads the publish record's file with pread. record_read_into feeds raw blocks to a line reader,
 * through a part reader when one is given, up to an optional end offset. record_scan_lines hands
 * over the whole lines of each block with their file offset and carries a partial line into the
 * next read. LinePieces passes a fixed pool of pieces between two threads under one mutex and
 * condition variable: to_fill takes a free piece, filled queues it (or puts it in at once when not
 * apart), and put_in_until_asked drains the queue in order and frees each piece.
 */
#include "items/publish_record_reading.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrilo::items {

bool record_read_into(int fd, std::uint64_t offset, PublishRecordReader& reader, std::string& buffer,
                      const PublishRecord::PartReader& part, std::optional<std::uint64_t> end) {
  buffer.resize(kRecordReadPiece);
  for (;;) {
    // With `end` given, want is the bytes left before it, capped at the buffer; an offset past
    // `end` gives 0 rather than wrapping, since min(*end, offset) is subtracted.
    const std::size_t want =
        end ? static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), *end - std::min(*end, offset)))
            : buffer.size();
    if (want == 0) return true;
    const ssize_t got = part ? static_cast<ssize_t>(part(fd, buffer.data(), want, offset))
                             : ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    offset += static_cast<std::uint64_t>(got);
  }
}

bool record_scan_lines(int fd, std::uint64_t from, std::uint64_t end, std::string& buffer,
                       const std::function<bool(std::string_view lines, std::uint64_t at)>& lines) {
  std::size_t begun = 0;  // the bytes of a line begun in the block before, at the buffer's start
  std::uint64_t at = from;  // where the buffer's first byte lies in the file
  for (std::uint64_t offset = from; offset < end;) {
    // Grows so a carried partial line plus a full piece fit; a line longer than a piece grows it
    // by a piece per read.
    if (buffer.size() < begun + kRecordReadPiece) buffer.resize(begun + kRecordReadPiece);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kRecordReadPiece, end - offset));
    const ssize_t got = ::pread(fd, buffer.data() + begun, want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // A zero read before `end` counts as a failure: the file ended sooner than the range said.
    if (got <= 0) return false;
    offset += static_cast<std::uint64_t>(got);
    const std::string_view block(buffer.data(), begun + static_cast<std::size_t>(got));
    const std::size_t last = block.rfind('\n');
    // No newline yet: the whole block is carried over, and the next read appends after it.
    if (last == std::string_view::npos) {
      begun = block.size();
      continue;
    }
    // Example: a 100-byte block whose last newline is byte 89 gives 90 bytes at `at`; the 10 after
    // move to the front, and `at` grows by 90.
    if (!lines(block.substr(0, last + 1), at)) return true;
    begun = block.size() - (last + 1);
    std::memmove(buffer.data(), buffer.data() + last + 1, begun);
    at += last + 1;
  }
  return true;
}

// ---- LinePieces ---------------------------------------------------------------------------------

LinePieces::LinePieces(PutIn put_in, bool apart, bool asked, bool gated)
    : put_in_(std::move(put_in)), apart_(apart), asked_(asked), open_(!gated) {
  for (Piece& piece : pieces_) free_.push_back(&piece);
}

void LinePieces::open() {
  {
    std::lock_guard guard(lock_);
    open_ = true;
  }
  changed_.notify_all();
}

void LinePieces::attend() {
  {
    std::lock_guard guard(lock_);
    attention_ = true;
  }
  changed_.notify_all();
}

LinePieces::Piece* LinePieces::to_fill() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return !free_.empty(); });
  Piece* piece = free_.back();
  free_.pop_back();
  return piece;
}

void LinePieces::filled(Piece* piece) {
  // Not apart, the piece goes in on the filling thread and is freed at once, so full_ stays empty.
  if (!apart_) {
    put_in_(*piece);
    piece->count = 0;
    std::lock_guard guard(lock_);
    free_.push_back(piece);
    return;
  }
  {
    std::lock_guard guard(lock_);
    full_.push_back(piece);
  }
  changed_.notify_all();
}

void LinePieces::end() {
  {
    std::lock_guard guard(lock_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool LinePieces::put_in_until_asked() {
  // A piece ready goes in before it returns for attend() again, so that threads asking again
  // and again never hold the putting in up.
  for (;;) {
    Piece* piece = nullptr;
    {
      std::unique_lock guard(lock_);
      const auto ready = [&] { return open_ && !full_.empty(); };
      const auto done = [&] { return open_ && ended_ && full_.empty(); };
      changed_.wait(guard, [&] { return ready() || done() || attention_; });
      // Returns for attention only when asked and not done, and not when it already returned for
      // attention and a piece is ready: that piece goes in first.
      if (attention_ && asked_ && !done() && !(attended_ && ready())) {
        attention_ = false;
        attended_ = true;
        return true;
      }
      if (ready()) {
        piece = full_.front();
        full_.pop_front();
      } else if (done()) {
        return false;
      } else {
        attention_ = false;
        continue;
      }
    }
    attended_ = false;
    put_in_(*piece);
    piece->count = 0;
    {
      std::lock_guard guard(lock_);
      free_.push_back(piece);
    }
    changed_.notify_all();
  }
}

}  // namespace tavrilo::items
