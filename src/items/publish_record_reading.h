#pragma once
// Reading the publish record's file: its bytes fed to a line reader a block at a time, its
// whole lines looked at a block at a time, and the pieces of lines a catch-up hands from
// the thread that reads them to the one that puts them into the memory.
//
// Needs: a file open for reading (a descriptor), the line reader (publish_record_lines.h),
// and for a reading a test cuts short, the record's part reader. Offers: record_read_into,
// record_scan_lines and LinePieces. Nothing here locks the record or knows its memory.

#include "items/publish_record.h"
#include "items/publish_record_lines.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

// The bytes read at once.
inline constexpr std::size_t kRecordReadPiece = 1 << 20;

// Reads `fd` from `offset` to its end (or to `end`, when given) into `reader`, through
// `buffer` (and `part`, when given); false with errno set on a failed read. `buffer` keeps
// its memory for the next reading.
bool record_read_into(int fd, std::uint64_t offset, PublishRecordReader& reader, std::string& buffer,
                      const PublishRecord::PartReader& part = {},
                      std::optional<std::uint64_t> end = std::nullopt);

// Reads `fd`'s lines in [from, end) a block at a time through `buffer`: `lines` gets the
// whole lines of each block and where they begin, and ends the reading by giving false.
// False on a failed read.
bool record_scan_lines(int fd, std::uint64_t from, std::uint64_t end, std::string& buffer,
                       const std::function<bool(std::string_view lines, std::uint64_t at)>& lines);

// The pieces of lines a catch-up hands from its reading to its putting in: a few, filled
// again and again, so that the lines' texts keep their memory. Filled `apart` (on a thread
// of their own), a piece waits for its turn, and the filling waits while every piece
// waits; else each is put in as soon as it is filled. Put in apart, the pieces wait until
// open() when `gated` (room for their entries is being made); when `asked` (others may go
// between them), the putting in returns between two pieces whenever attend() was called
// since it last returned so, also while it waits for the reading or the room.
class LinePieces {
 public:
  // Lines parsed in one piece, put into the memory under holds of its lock that let
  // whoever waits for it go between them.
  static constexpr std::size_t kPieceLines = 256;
  // The pieces of lines parsed that may wait to be put in.
  static constexpr std::size_t kPiecesAhead = 16;

  struct Piece {
    std::vector<PublishRecordLine> lines = std::vector<PublishRecordLine>(kPieceLines);
    std::size_t count = 0;
    std::uint64_t end = 0;  // where the file's bytes of its last line end
  };
  using PutIn = std::function<void(Piece&)>;

  LinePieces(PutIn put_in, bool apart, bool asked = false, bool gated = false);
  void open();
  // From any thread: `between` is to run at the next chance.
  void attend();
  // ---- the filling's side ----
  Piece* to_fill();
  void filled(Piece* piece);
  // No piece comes any more.
  void end();
  // ---- the putting in's side (apart): the pieces in the order filled ----
  // Until the end (false), or until attend() asks between two of them (true: call again).
  bool put_in_until_asked();

 private:
  const PutIn put_in_;
  const bool apart_;
  const bool asked_;
  bool attended_ = false;  // it returned for attend() since the last piece went in
  std::array<Piece, kPiecesAhead> pieces_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Piece*> free_;
  std::deque<Piece*> full_;
  bool ended_ = false;
  bool attention_ = false;
  bool open_;
};

}  // namespace tavrilo::items
