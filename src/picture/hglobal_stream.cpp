/*
 * Implements the byte-vector stream the codecs read from and write into, and its holder. A
 * MemoryStream keeps its bytes and a 64-bit position. Reads stop at the end, while writes and
 * seeks may move past it. HGlobalStream keeps at most one such stream and replaces it on each
 * open.
 */
#include "picture/hglobal_stream.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace tavrilo::picture {

std::size_t MemoryStream::read(void* out, std::size_t count) {
  // At or past the end, a read copies nothing.
  if (position_ >= data_.size()) return 0;
  const std::uint64_t available = data_.size() - position_;
  const std::size_t n = count < available ? count : static_cast<std::size_t>(available);
  if (n > 0) std::memcpy(out, data_.data() + position_, n);
  position_ += n;
  return n;
}

bool MemoryStream::write(const void* data, std::size_t count) {
  if (count == 0) return true;
  const std::uint64_t end = position_ + count;
  // Refuses a position + count that wraps.
  if (end < position_) return false;
  try {
    // Growing the vector zero-fills any gap left by a seek past the end. Allocation failures
    // become false with nothing written.
    if (end > data_.size()) data_.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  std::memcpy(data_.data() + position_, data, count);
  position_ = end;
  return true;
}

bool MemoryStream::seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
    case SEEK_END: base = static_cast<std::int64_t>(data_.size()); break;
    default: return false;
  }
  // Refuses a position before 0 and sums that would exceed INT64_MAX. From SEEK_CUR at 5, an
  // offset of -6 fails.
  if (offset < 0 && base < -offset) return false;
  if (offset > 0 && base > INT64_MAX - offset) return false;
  position_ = static_cast<std::uint64_t>(base + offset);
  return true;
}

void MemoryStream::reserve(std::size_t count) {
  try {
    data_.reserve(count);
  } catch (const std::exception&) {
    // Writing grows the vector as it goes and reports what does not fit.
  }
}

Bytes MemoryStream::release() {
  position_ = 0;
  Bytes out = std::move(data_);
  // Makes the emptiness explicit, since a moved-from vector need not be empty.
  data_.clear();
  return out;
}

MemoryStream* HGlobalStream::open(const Bytes& bytes) {
  // Drops the old stream first, so pointers to it are no longer valid.
  free();
  stream_.emplace(bytes);
  return &*stream_;
}

MemoryStream* HGlobalStream::open() {
  free();
  stream_.emplace();
  return &*stream_;
}

MemoryStream* HGlobalStream::stream() { return stream_ ? &*stream_ : nullptr; }

std::size_t HGlobalStream::size() const {
  return stream_ ? static_cast<std::size_t>(stream_->size()) : 0;
}

Bytes HGlobalStream::bytes() const { return stream_ ? stream_->contents() : Bytes{}; }

void HGlobalStream::free() { stream_.reset(); }

}  // namespace tavrilo::picture
