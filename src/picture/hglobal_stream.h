#pragma once
// The in-memory stream through which picture bytes reach the codec and encoded pictures
// come back from it.

#include "picture/picture_format.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace tavrilo::picture {

// A seekable stream over a byte vector. Reading stops at the end; writing past the end
// grows the vector (a gap left by a seek is filled with zeros). Its contents are exactly
// the bytes written, never a reserved capacity.
class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(Bytes bytes) : data_(std::move(bytes)) {}

  // Copies up to `count` bytes from the position; gives how many were copied.
  std::size_t read(void* out, std::size_t count);
  // Writes at the position; false (nothing written) when memory runs out.
  bool write(const void* data, std::size_t count);
  // whence: SEEK_SET, SEEK_CUR or SEEK_END. False for a position before the start.
  bool seek(std::int64_t offset, int whence);
  std::uint64_t tell() const { return position_; }
  std::uint64_t size() const { return data_.size(); }

  std::span<const std::uint8_t> view() const { return data_; }
  const Bytes& contents() const { return data_; }
  // Makes room for `count` bytes in all, so that a writer that knows its size grows the
  // vector once.
  void reserve(std::size_t count);
  // Hands the contents over and leaves the stream empty.
  Bytes release();

 private:
  Bytes data_;
  std::uint64_t position_ = 0;
};

// Holds one memory stream: opened on a copy of given bytes for the codec to decode from,
// or empty for the codec to encode into. The stream belongs to the object; callers use
// the pointer that `open` and `stream` give and never keep it beyond the object.
class HGlobalStream {
 public:
  // A stream over a copy of `bytes`, positioned at the start. Any earlier stream goes.
  MemoryStream* open(const Bytes& bytes);
  // An empty stream to write into. Any earlier stream goes.
  MemoryStream* open();
  // The stream; nullptr before `open` and after `free`.
  MemoryStream* stream();
  // Size of the stream's contents in bytes (0 when there is no stream).
  std::size_t size() const;
  // A copy of the stream's whole contents: after an encode, exactly the encoded file.
  Bytes bytes() const;
  // Gives the stream and its memory back; calling it again does nothing.
  void free();

 private:
  std::optional<MemoryStream> stream_;
};

}  // namespace tavrilo::picture
