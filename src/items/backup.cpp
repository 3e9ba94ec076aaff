#include "items/backup.h"

#include "items/gbk_walk.h"
#include "items/item_record.h"
#include "platform/cpu_features.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"
#include "web/folder_path.h"
#include "web/message_box.h"
#include "web/record_scrambler.h"
#include "web/time_text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tavrilo::items {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMessageTitle = "提示";
// System-modal exclamation box with OK; system-modal information box with OK.
constexpr int kStyleExclamation = 4144;
constexpr int kStyleInformation = 4160;

constexpr std::string_view kWholeDaySuffix = "商品数据备份-自动备份【全天数据】.txt";
constexpr std::string_view kLastDataSuffix = "商品数据备份-自动备份【最后一次数据】.txt";
constexpr std::string_view kBeforeBatchPrefix = "商品数据备份-自动备份【批量编辑前数据-";
constexpr std::string_view kBeforeBatchSuffix = "】.txt";
constexpr std::string_view kExportPrefix = "商品数据备份-商品：";
constexpr std::string_view kExportMiddle = "个 备份时间：";

// Calls `line` for each line of `bytes`; lines end in CR LF (a lone LF, as an editor on
// another system may leave, ends one too). A last line without an end counts.
template <typename Fn>
void for_each_line(std::string_view bytes, Fn&& line) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    line(bytes.substr(start, stop - start));
    start = next;
  }
}

bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '\t') continue;
    if (text.substr(i, 2) == "\xA1\xA1") {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

bool has_trailing_separator(std::string_view folder) {
  std::size_t i = 0;
  std::size_t last = 0;
  while (i < folder.size()) {
    last = i;
    i += (static_cast<unsigned char>(folder[i]) >= 0x80 && i + 1 < folder.size()) ? 2 : 1;
  }
  if (folder.empty()) return false;
  const std::string_view tail = folder.substr(last);
  return tail == "/" || tail == "\\";
}

void show_message(platform::SellerPort& seller, std::string_view text, int style) {
  web::message_box_owned(seller, text, style, kMessageTitle);
}

}  // namespace

bool backup_file_write_atomically(const fs::path& path, const std::string& bytes) {
  return platform::write_file_atomically(path, bytes);
}

// ---- schedule -----------------------------------------------------------------------------

BackupSchedule::BackupSchedule(const platform::Clock& clock, std::chrono::milliseconds period)
    : clock_(clock), period_(period), due_at_(clock.steady_now() + period) {}

void BackupSchedule::stop() {
  std::lock_guard guard(mutex_);
  armed_ = false;
}

void BackupSchedule::rearm() {
  std::lock_guard guard(mutex_);
  armed_ = true;
  due_at_ = clock_.steady_now() + period_;
}

bool BackupSchedule::due() const {
  std::lock_guard guard(mutex_);
  return armed_ && clock_.steady_now() >= due_at_;
}

std::optional<std::chrono::steady_clock::time_point> BackupSchedule::next_due() const {
  std::lock_guard guard(mutex_);
  if (!armed_) return std::nullopt;
  return due_at_;
}

// ---- file texts ----------------------------------------------------------------------------

std::string backup_file_text(const ItemRows& records) {
  std::size_t size = 0;
  for (const std::string& record : records) {
    size += 2 * record.size() + web::kScrambleCheckLength + kBackupLineEnd.size();
  }
  std::string text;
  text.reserve(size);
  for (const std::string& record : records) {
    web::encipher_text_append(text, record, kBackupKey);
    text += kBackupLineEnd;
  }
  return text;
}

platform::ChunkSource backup_file_chunks(const ItemRows& records, std::size_t chunk_bytes) {
  return [&records, chunk_bytes, next = std::size_t{0}](std::string& chunk) mutable {
    // Whole lines only; a record longer than a chunk makes a chunk of its own.
    while (next < records.size() && chunk.size() < chunk_bytes) {
      web::encipher_text_append(chunk, records[next], kBackupKey);
      chunk += kBackupLineEnd;
      ++next;
    }
    return next < records.size();
  };
}

std::string backup_whole_day_merge(std::string_view old_file_bytes, std::string_view new_lines) {
  std::string merged;
  merged.reserve(old_file_bytes.size() + new_lines.size());
  std::unordered_set<std::string_view> seen;
  auto take = [&](std::string_view line) {
    if (line.empty()) return;  // a blank line is no record
    if (!seen.insert(line).second) return;
    merged.append(line);
    merged.append(kBackupLineEnd);
  };
  for_each_line(old_file_bytes, take);
  for_each_line(new_lines, take);
  return merged;
}

std::uint64_t backup_line_hash(std::string_view line) {
  const std::uint64_t hash = std::hash<std::string_view>{}(line);
  return hash == 0 ? 1 : hash;
}

namespace {

// An open-addressing table of (hash, value) pairs; several pairs may share a hash. A hash
// of 0 marks a free slot.
class LineTable {
 public:
  void reserve(std::size_t count) {
    std::size_t capacity = 64;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }
  // Calls `match(value)` for every pair of `hash` until one gives true; gives that.
  template <typename Match>
  bool find(std::uint64_t hash, Match&& match) const {
    if (slots_.empty()) return false;
    for (std::size_t at = index(hash);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.hash == 0) return false;
      if (slot.hash == hash && match(slot.value)) return true;
    }
  }
  void insert(std::uint64_t hash, std::uint64_t value) {
    if ((count_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(64, slots_.size() * 2));
    place(hash, value);
    ++count_;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t value = 0;
  };
  std::size_t index(std::uint64_t hash) const {
    // Fibonacci hashing spreads hashes whose low bits agree.
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void place(std::uint64_t hash, std::uint64_t value) {
    std::size_t at = index(hash);
    while (slots_[at].hash != 0) at = (at + 1) & mask_;
    slots_[at] = {hash, value};
  }
  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    for (const Slot& slot : old) {
      if (slot.hash != 0) place(slot.hash, slot.value);
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;
};

// Record flags of a merge.
constexpr std::uint8_t kRecordRepeat = 1;   // an earlier record has the same line
constexpr std::uint8_t kRecordInOld = 2;    // the old file has the line already
constexpr std::uint8_t kRecordNoLine = 4;   // the record gives no line (nothing to write)

}  // namespace

struct WholeDayMerge::State {
  const ItemRows& records;
  std::size_t chunk_bytes;
  BackupLineHash hash;

  enum class Phase { records_hashed, old_lines, new_lines, done };
  Phase phase = Phase::records_hashed;
  std::vector<std::uint8_t> flags;
  LineTable new_lines;  // hash of a record's line -> the record
  LineTable old_lines;  // hash of an old line -> where its first occurrence starts
  std::string scratch;  // one record's line, scrambled again
  std::size_t next_record = 0;

  int fd = -1;
  std::uint64_t old_size = 0;
  std::string buffer;        // a block of the old file
  std::size_t filled = 0;    // bytes of `buffer` holding file bytes
  std::size_t at = 0;        // the next byte of `buffer` not yet taken
  std::uint64_t buffer_offset = 0;  // the file offset of buffer[0]
  bool old_at_end = false;
  std::string compare;       // an earlier old line read again

  State(const ItemRows& rows, std::size_t chunk, BackupLineHash line_hash)
      : records(rows), chunk_bytes(std::max<std::size_t>(chunk, 1)), hash(line_hash) {}
  ~State() {
    if (fd >= 0) ::close(fd);
  }

  const std::string& line_of(std::size_t record) {
    scratch.clear();
    web::encipher_text_append(scratch, records[record], kBackupKey);
    return scratch;
  }

  // Every record's line hashed once; a record whose line an earlier record has is marked.
  void hash_records() {
    flags.assign(records.size(), 0);
    new_lines.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::string& line = line_of(i);
      if (line.empty()) {
        flags[i] = kRecordNoLine;
        continue;
      }
      const std::uint64_t h = hash(line);
      // Equal records make equal lines and unequal records unequal ones: the scrambling
      // is one byte for one pair of digits.
      const bool repeat = new_lines.find(h, [&](std::uint64_t other) { return records[other] == records[i]; });
      if (repeat) {
        flags[i] = kRecordRepeat;
      } else {
        new_lines.insert(h, i);
      }
    }
    if (fd >= 0 && !records.empty()) {
      // About as many old lines as the file holds lines of this list's length.
      std::uint64_t line_bytes = 0;
      for (const std::string& record : records) line_bytes += 2 * record.size() + web::kScrambleCheckLength + 2;
      const std::uint64_t average = std::max<std::uint64_t>(1, line_bytes / records.size());
      old_lines.reserve(static_cast<std::size_t>(old_size / average) + 16);
    }
  }

  // True when the old line that starts at `offset` is `line` (as the line split gives it:
  // without its LF and one CR before it).
  bool old_line_equals(std::uint64_t offset, std::string_view line) {
    compare.resize(line.size() + 2);
    std::size_t got = 0;
    while (got < compare.size()) {
      const ssize_t n = ::pread(fd, compare.data() + got, compare.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < line.size() || std::string_view(compare.data(), line.size()) != line) return false;
    const std::size_t n = line.size();
    // The earlier line's raw text is `line` + CR (the CR taken off by the split) ...
    if (got > n && compare[n] == '\r' && (got == n + 1 || compare[n + 1] == '\n')) return true;
    // ... or `line` itself, unless that ends in a CR the split would have taken off.
    return (line.empty() || line.back() != '\r') && (got == n || compare[n] == '\n');
  }

  // One line of the old file, starting at `offset`, into `out` unless an earlier one has it.
  void take_old_line(std::string_view line, std::uint64_t offset, std::string& out) {
    if (line.empty()) return;  // a blank line is no record
    const std::uint64_t h = hash(line);
    if (old_lines.find(h, [&](std::uint64_t earlier) { return old_line_equals(earlier, line); })) return;
    old_lines.insert(h, offset);
    new_lines.find(h, [&](std::uint64_t record) {
      if ((flags[record] & kRecordInOld) != 0 || line_of(record) != line) return false;
      flags[record] |= kRecordInOld;
      return true;
    });
    out.append(line);
    out.append(kBackupLineEnd);
  }

  // Lines of the old file into `out` until it is full or the file ends.
  platform::ChunkStep old_lines_into(std::string& out) {
    while (out.size() < chunk_bytes) {
      const std::string_view held(buffer.data() + at, filled - at);
      const std::size_t end = held.find('\n');
      if (end != std::string_view::npos) {
        std::string_view line = held.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        take_old_line(line, buffer_offset + at, out);
        at += end + 1;
        continue;
      }
      if (old_at_end) {
        // A last line without its end counts.
        std::string_view line = held;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        take_old_line(line, buffer_offset + at, out);
        at = filled;
        phase = Phase::new_lines;
        return platform::ChunkStep::more;
      }
      // The unfinished line to the buffer's start; a line longer than the buffer makes it grow.
      std::memmove(buffer.data(), buffer.data() + at, filled - at);
      buffer_offset += at;
      filled -= at;
      at = 0;
      if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
      const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return platform::ChunkStep::failed;
      }
      if (n == 0) {
        old_at_end = true;
      } else {
        filled += static_cast<std::size_t>(n);
      }
    }
    return platform::ChunkStep::more;
  }

  // The records' lines that are neither repeats nor in the old file, into `out`.
  void new_lines_into(std::string& out) {
    while (next_record < records.size() && out.size() < chunk_bytes) {
      if (flags[next_record] == 0) {
        web::encipher_text_append(out, records[next_record], kBackupKey);
        out.append(kBackupLineEnd);
      }
      ++next_record;
    }
    if (next_record == records.size()) phase = Phase::done;
  }
};

WholeDayMerge::WholeDayMerge(const ItemRows& records, std::size_t chunk_bytes, BackupLineHash hash)
    : state_(std::make_unique<State>(records, chunk_bytes, hash)) {}

WholeDayMerge::~WholeDayMerge() = default;

bool WholeDayMerge::open_old(const fs::path& path) {
  State& s = *state_;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // No file, or no folder for it yet (the write then says why it cannot make one).
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  if (s.fd >= 0) ::close(s.fd);
  s.fd = fd;
  s.old_size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

platform::ChunkStep WholeDayMerge::next(std::string& chunk) {
  State& s = *state_;
  if (s.phase == State::Phase::records_hashed) {
    s.hash_records();
    if (s.fd >= 0) {
      s.buffer.resize(std::max<std::size_t>(s.chunk_bytes, 4096));
      s.phase = State::Phase::old_lines;
    } else {
      s.phase = State::Phase::new_lines;
    }
  }
  while (chunk.size() < s.chunk_bytes && s.phase != State::Phase::done) {
    if (s.phase == State::Phase::old_lines) {
      if (s.old_lines_into(chunk) == platform::ChunkStep::failed) return platform::ChunkStep::failed;
    } else {
      s.new_lines_into(chunk);
    }
  }
  return s.phase == State::Phase::done ? platform::ChunkStep::last : platform::ChunkStep::more;
}

namespace {

// The number of fields item_record_split would give, without making them: a hundred
// thousand records would otherwise make three and a half million strings only to be
// counted.
//
// A "|" splits unless it is the trail byte of a double-byte character. A byte below 0x80
// always ends a character, so only the run of high bytes just before a "|" matters: an
// odd run leaves a lead byte waiting for the "|". The text is looked at 64 bytes at a
// time as two bit masks (high bytes, "|" bytes); the parity of a run that reaches back
// into the previous block is carried over.
// The separators counted so far, block by block.
struct SeparatorCount {
  std::size_t separators = 0;
  bool last_high = false;  // the previous block ended in a high byte
  bool odd_carry = false;  // the previous block ended in an odd run of high bytes

  // One block of 64 bytes (the last may be shorter), as bit masks.
  [[gnu::always_inline]] void block(std::uint64_t high, std::uint64_t bars) {
    // A "|" right after a low byte (or at the start) always splits; only one right after a
    // high byte needs its run counted.
    const std::uint64_t after_high = (high << 1) | (last_high ? 1 : 0);
    separators += static_cast<std::size_t>(std::popcount(bars & ~after_high));
    for (std::uint64_t doubtful = bars & after_high; doubtful != 0; doubtful &= doubtful - 1) {
      const int at = std::countr_zero(doubtful);
      // The high bytes just before `at`, counted down from at - 1.
      const int run = at == 0 ? 0 : std::countl_one(high << (64 - at));
      const bool odd = ((run & 1) != 0) != (run == at && odd_carry);
      if (!odd) ++separators;
    }
    const int tail = std::countl_one(high);
    odd_carry = tail == 64 ? odd_carry : (tail & 1) != 0;
    last_high = tail > 0;
  }
};

constexpr char kSeparatorByte = kFieldSeparator[0];
static_assert(kFieldSeparator.size() == 1 && static_cast<unsigned char>(kSeparatorByte) < 0x80);

// The whole blocks of 64 bytes, then the rest (when the text has 64 bytes) as the end of
// the last 64 bytes; gives where the bytes not yet looked at begin. `masks` gives the two
// masks of the 64 bytes at a place.
template <typename Masks>
[[gnu::always_inline]] inline std::size_t count_blocks_with(const unsigned char* bytes, std::size_t size, SeparatorCount& count,
                                     Masks masks) {
  std::size_t base = 0;
  std::uint64_t high = 0;
  std::uint64_t bars = 0;
  for (; base + 64 <= size; base += 64) {
    masks(bytes + base, high, bars);
    count.block(high, bars);
  }
  if (base < size && size >= 64) {
    masks(bytes + size - 64, high, bars);
    const std::size_t seen = 64 - (size - base);  // bytes counted already
    count.block(high >> seen, bars >> seen);
    base = size;
  }
  return base;
}

#if defined(__SSE2__)
inline void block_masks(const unsigned char* at, std::uint64_t& high, std::uint64_t& bars) {
  const __m128i bar = _mm_set1_epi8(kSeparatorByte);
  high = 0;
  bars = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(chunk))) << (16 * part);
    bars |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, bar))))
            << (16 * part);
  }
}
#endif

std::size_t count_blocks(const unsigned char* bytes, std::size_t size, SeparatorCount& count) {
#if defined(__SSE2__)
  return count_blocks_with(bytes, size, count, block_masks);
#else
  return 0;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVRILO_COUNT_AVX2 1
__attribute__((target("avx2,popcnt"))) inline void block_masks_avx2(const unsigned char* at, std::uint64_t& high,
                                                                    std::uint64_t& bars) {
  const __m256i bar = _mm256_set1_epi8(kSeparatorByte);
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const auto mask = [](int bits) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits)); };
  high = mask(_mm256_movemask_epi8(first)) | mask(_mm256_movemask_epi8(second)) << 32;
  bars = mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, bar))) |
         mask(_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, bar))) << 32;
}

// count_blocks with the wider registers and the bit-count instruction, where the processor
// has them.
__attribute__((target("avx2,popcnt"))) std::size_t count_blocks_avx2(const unsigned char* bytes, std::size_t size,
                                                                     SeparatorCount& count) {
  return count_blocks_with(bytes, size, count, block_masks_avx2);
}
#endif

// True when the line's last byte is a "|" that splits (not the trail of a character): a
// separator at the end opens no further field in the split.
bool ends_in_separator(std::string_view line) {
  if (line.empty() || line.back() != kSeparatorByte) return false;
  std::size_t run = 0;
  while (run + 1 < line.size() && static_cast<unsigned char>(line[line.size() - 2 - run]) >= 0x80) ++run;
  return run % 2 == 0;
}

// The number of fields of `line`, counted as above.
std::size_t field_count(std::string_view line) {
  if (line.empty()) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  SeparatorCount count;
#if defined(TAVRILO_COUNT_AVX2)
  std::size_t base = platform::cpu_has_avx2() ? count_blocks_avx2(bytes, line.size(), count) : count_blocks(bytes, line.size(), count);
#else
  std::size_t base = count_blocks(bytes, line.size(), count);
#endif
  while (base < line.size()) {
    std::uint64_t high = 0;
    std::uint64_t bars = 0;
    const std::size_t end = std::min(line.size(), base + 64);
    for (std::size_t i = base; i < end; ++i) {
      high |= static_cast<std::uint64_t>(bytes[i] >= 0x80) << (i - base);
      bars |= static_cast<std::uint64_t>(bytes[i] == static_cast<unsigned char>(kSeparatorByte)) << (i - base);
    }
    count.block(high, bars);
    base = end;
  }
  return ends_in_separator(line) ? count.separators : count.separators + 1;
}

// One line of a backup file into `imported`.
void import_line(ImportedLines& imported, std::string_view line, platform::SellerPort& seller) {
  if (blank(line)) return;
  std::string plain = web::decipher_text(line, kBackupKey, seller);
  if (blank(plain)) {
    ++imported.skipped;  // another key's line, or a damaged one
    return;
  }
  const std::size_t fields = field_count(plain);
  if (fields == static_cast<std::size_t>(kItemFieldCount)) {
    imported.records.push_back(std::move(plain));
  } else if (fields == static_cast<std::size_t>(kItemFieldCount) - 1) {
    // A last field that ends in half a character would take the separator of the padding
    // for its second byte, and the record would lose its 35th field again.
    std::string padded = std::move(plain);
    const bool cut = detail::gbk_ends_in_half_char(padded);
    if (cut) padded.pop_back();
    if (!ends_in_separator(padded)) {
      padded += kFieldSeparator;
    } else if (cut) {
      // The 34th field was the half character alone: it stays, empty.
      padded += kEmptyField;
      padded += kFieldSeparator;
    }
    // Otherwise the line ends in a separator that opens no field yet: the 35th follows it.
    padded += kEmptyField;
    imported.records.push_back(std::move(padded));
  } else {
    // Fewer fields would leave publishing without its fields; more would shift them.
    ++imported.skipped;
  }
}

}  // namespace

ImportedLines backup_import_lines(std::string_view file_bytes) {
  ImportedLines imported;
  for_each_line(file_bytes, [&](std::string_view line) { import_line(imported, line, platform::quiet_port()); });
  return imported;
}

// ---- service --------------------------------------------------------------------------------

BackupService::BackupService(ItemStore& store, BackupServiceOptions options)
    : store_(store),
      program_folder_(std::move(options.program_folder)),
      clock_(options.clock ? *options.clock : platform::system_clock()),
      publishing_active_(std::move(options.publishing_active)),
      observer_(options.observer),
      file_writer_(std::move(options.file_writer)),
      schedule_(clock_) {
  worker_ = std::thread([this] { worker_loop(); });
}

BackupService::~BackupService() {
  {
    std::lock_guard guard(worker_mutex_);
    stopping_ = true;
  }
  worker_wake_.notify_all();
  worker_.join();
}

std::string BackupService::backup_folder() const {
  return platform::path_join(program_folder_, kBackupFolderName);
}

std::string BackupService::backup_time_text() const {
  return web::时间_到文本(clock_.local_now(), 0, 0);
}

std::string BackupService::date_text() const {
  platform::DateTime midnight = clock_.local_now();
  midnight.hour = midnight.minute = midnight.second = 0;
  return web::时间_到文本(midnight, 0, 0);
}

std::string BackupService::backup_file_path(BackupKind kind) const {
  switch (kind) {
    case BackupKind::WholeDay:
      return platform::path_join(backup_folder(), date_text() + std::string(kWholeDaySuffix));
    case BackupKind::LastData:
      return platform::path_join(backup_folder(), date_text() + std::string(kLastDataSuffix));
    case BackupKind::BeforeBatchEdit:
      return platform::path_join(backup_folder(), date_text() + std::string(kBeforeBatchPrefix) +
                                                      backup_time_text() +
                                                      std::string(kBeforeBatchSuffix));
    case BackupKind::Export:
      break;
  }
  return {};
}

std::string BackupService::export_file_path(std::string_view folder, std::size_t record_count) const {
  std::string path(folder);
  if (!has_trailing_separator(path)) path += '/';
  path += kExportPrefix;
  path += std::to_string(record_count);
  path += kExportMiddle;
  path += backup_time_text();
  path += ".txt";
  return path;
}

bool BackupService::make_folder_for(const fs::path& path, bool report) {
  // The data folder is made at start-up; should it have gone since, the backup makes it
  // again rather than lose the records.
  const fs::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    if (web::directory_create_path(platform::gbk_name(folder)) == web::kFolderFailed) {
      // Something else stands where the folder belongs, or its parent cannot be written.
      std::error_code type_error;
      const bool blocked = fs::exists(folder, type_error);
      if (report) platform::write_failure_report().failed(path, blocked ? ENOTDIR : EACCES);
      return false;
    }
  }
  return true;
}

void BackupService::report_write(const fs::path& path, bool written, int error, bool report) {
  if (!report) return;
  if (written) {
    platform::write_failure_report().succeeded(path);
  } else {
    platform::write_failure_report().failed(path, error == 0 ? EIO : error);
  }
}

bool BackupService::write_bytes(const std::string& gbk_path, const std::string& bytes, bool report) {
  const fs::path path = platform::fs_path(gbk_path);
  if (!make_folder_for(path, report)) return false;
  int error = 0;
  const bool written = file_writer_ ? file_writer_(path, bytes)
                                    : platform::write_file_atomically(path, bytes, false, &error);
  report_write(path, written, error, report);
  return written;
}

bool BackupService::write_records(const std::string& gbk_path, const ItemRows& records, bool report) {
  // A writer given for tests sees the whole text, as it always did.
  if (file_writer_) return write_bytes(gbk_path, backup_file_text(records), report);
  const fs::path path = platform::fs_path(gbk_path);
  if (!make_folder_for(path, report)) return false;
  int error = 0;
  const bool written = platform::write_file_atomically_chunks(
      path, backup_file_chunks(records, kBackupChunkBytes), false, &error);
  report_write(path, written, error, report);
  return written;
}

bool BackupService::write_whole_day(const std::string& gbk_path, const ItemRows& records) {
  const fs::path file = platform::fs_path(gbk_path);
  WholeDayMerge merge(records);
  // Writing without the old lines would drop the day's earlier versions.
  if (!merge.open_old(file)) {
    platform::write_failure_report().failed(file, platform::kUnreadableOriginal);
    return false;
  }
  const platform::CheckedChunkSource chunks = [&merge](std::string& chunk) { return merge.next(chunk); };
  if (file_writer_) {
    // A writer given for tests sees the whole text.
    std::string text;
    for (;;) {
      std::string chunk;
      const platform::ChunkStep step = chunks(chunk);
      if (step == platform::ChunkStep::failed) {
        platform::write_failure_report().failed(file, platform::kUnreadableOriginal);
        return false;
      }
      text += chunk;
      if (step == platform::ChunkStep::last) break;
    }
    return write_bytes(gbk_path, text);
  }
  if (!make_folder_for(file, true)) return false;
  int error = 0;
  const bool written = platform::write_file_atomically_checked_chunks(file, chunks, false, &error);
  report_write(file, written, error, true);
  return written;
}

std::string backup_generation_path(std::string_view gbk_path, int generation) {
  constexpr std::string_view kExtension = ".txt";
  constexpr std::string_view kClose = "】";
  std::string_view stem = gbk_path;
  std::string_view tail;
  if (stem.ends_with(kExtension)) {
    tail = stem.substr(stem.size() - kExtension.size());
    stem.remove_suffix(kExtension.size());
  }
  // "】" is two bytes of which the second is a trail byte: its lead byte cannot be the
  // trail of another character.
  if (stem.ends_with(kClose)) {
    tail = gbk_path.substr(stem.size() - kClose.size());
    stem.remove_suffix(kClose.size());
  }
  return std::string(stem) + "-之前第" + std::to_string(generation) + "份" + std::string(tail);
}

BackupService::Kept BackupService::keep_generation(const std::string& gbk_path) {
  const fs::path path = platform::fs_path(gbk_path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Kept::nothing;
  const auto generation = [&gbk_path](int n) { return platform::fs_path(backup_generation_path(gbk_path, n)); };
  fs::remove(generation(kBackupGenerations), ec);
  for (int n = kBackupGenerations - 1; n >= 1; --n) {
    if (fs::exists(generation(n), ec)) fs::rename(generation(n), generation(n + 1), ec);
  }
  // A second name of the same file keeps the file in place until the new one is renamed
  // over it; where the folder's file system has no such names, the file moves.
  if (::link(path.c_str(), generation(1).c_str()) == 0) return Kept::linked;
  fs::rename(path, generation(1), ec);
  return ec ? Kept::nothing : Kept::moved;
}

void BackupService::restore_generation(const std::string& gbk_path, Kept kept) {
  if (kept == Kept::nothing) return;
  const auto generation = [&gbk_path](int n) { return platform::fs_path(backup_generation_path(gbk_path, n)); };
  std::error_code ec;
  if (kept == Kept::moved) {
    fs::rename(generation(1), platform::fs_path(gbk_path), ec);
  } else {
    fs::remove(generation(1), ec);
  }
  for (int n = 2; n <= kBackupGenerations; ++n) {
    if (fs::exists(generation(n), ec)) fs::rename(generation(n), generation(n - 1), ec);
  }
}

BackupOutcome BackupService::backup_write(BackupKind kind, std::string_view export_file_path) {
  return backup_write(kind, store_.items(), export_file_path);
}

BackupOutcome BackupService::backup_write(BackupKind kind, const ItemRows& records,
                                          std::string_view export_file_path) {
  schedule_.stop();
  struct Rearm {
    BackupSchedule& schedule;
    ~Rearm() { schedule.rearm(); }
  } rearm{schedule_};

  // Publishing changes records as it goes; the automatic and before-batch-edit backups
  // wait for it. The list is read through a snapshot, so a visible collection window no
  // longer needs to hold them back.
  if (kind != BackupKind::Export && publishing_active_ && publishing_active_()) {
    return BackupOutcome::Skipped;
  }
  if (records.empty()) return BackupOutcome::Empty;

  std::string path;
  // A failed backup leaves its line in the log as a written one does: the seller's report
  // of the failure is gone once read, the log keeps it.
  const auto failed = [&path, &records] {
    platform::log_line("\xB1\xB8\xB7\xDD\xCA\xA7\xB0\xDC\xA3\xBA" + path + "\xA3\xAC" +
                       std::to_string(records.size()) + "\xCC\xF5");  // 备份失败：<path>，<n>条
    return BackupOutcome::Failed;
  };
  // A file that a write replaces may hold the only copy of a list (an older list imported
  // by mistake would otherwise overwrite the newest last data): it is kept as an earlier
  // generation, and put back should the write fail.
  const auto replace_file = [this, &path, &records](bool report) {
    const Kept kept = keep_generation(path);
    if (write_records(path, records, report)) return true;
    restore_generation(path, kept);
    return false;
  };
  switch (kind) {
    case BackupKind::WholeDay: {
      std::lock_guard guard(whole_day_mutex_);
      path = backup_file_path(kind);
      if (!write_whole_day(path, records)) return failed();
      break;
    }
    case BackupKind::Export:
      path = std::string(export_file_path);
      // The export says its own outcome to the seller.
      if (path.empty() || !replace_file(false)) return failed();
      break;
    case BackupKind::LastData:
    case BackupKind::BeforeBatchEdit:
      path = backup_file_path(kind);
      if (!replace_file(true)) return failed();
      break;
  }

  platform::log_line("\xB1\xB8\xB7\xDD\xA3\xBA" + path + "\xA3\xAC" + std::to_string(records.size()) + "\xCC\xF5");  // 备份：<path>，<n>条
  std::lock_guard guard(observer_mutex_);
  if (observer_) {
    const std::string caption =
        web::时间_到文本(clock_.local_now(), 1, 0) +
        std::string(kind == BackupKind::Export ? kBackupDoneExport : kBackupDoneAuto);
    observer_->backup_written(kind, caption);
  }
  return BackupOutcome::Written;
}

void BackupService::set_observer(BackupObserver* observer) {
  std::lock_guard guard(observer_mutex_);
  observer_ = observer;
}

// ---- automatic backups -----------------------------------------------------------------------

void BackupService::write_auto_pair(const ItemRows& rows) {
  const std::string date = date_text();
  {
    std::lock_guard guard(backed_up_mutex_);
    std::error_code ec;
    // Nothing changed since the day's files were written: writing them again would only
    // cost time and, for the last data, push an earlier generation out.
    if (backed_up_ && backed_up_->first == rows.revision() && backed_up_->second == date &&
        fs::exists(platform::fs_path(backup_file_path(BackupKind::WholeDay)), ec) &&
        fs::exists(platform::fs_path(backup_file_path(BackupKind::LastData)), ec)) {
      schedule_.rearm();
      return;
    }
  }
  const bool day = backup_write(BackupKind::WholeDay, rows) == BackupOutcome::Written;
  const bool last = backup_write(BackupKind::LastData, rows) == BackupOutcome::Written;
  std::lock_guard guard(backed_up_mutex_);
  if (day && last) {
    backed_up_.emplace(rows.revision(), date);
  }
}

void BackupService::backup_auto_now() { write_auto_pair(store_.items()); }

void BackupService::backup_start_auto() {
  if (publishing_active_ && publishing_active_()) return;
  // The list as it stands now; the worker writes exactly this, however the store moves on.
  ItemRows snapshot = store_.items();
  schedule_.stop();
  {
    std::lock_guard guard(worker_mutex_);
    pending_ = std::move(snapshot);
  }
  worker_wake_.notify_all();
}

bool BackupService::backup_timer_tick() {
  if (!schedule_.due()) return false;
  if (publishing_active_ && publishing_active_()) {
    // The timer keeps running while publishing; the next tick comes a period later.
    schedule_.rearm();
    return false;
  }
  backup_start_auto();
  return true;
}

void BackupService::wait_idle() {
  std::unique_lock lock(worker_mutex_);
  worker_idle_.wait(lock, [this] { return !pending_ && !running_; });
}

void BackupService::worker_loop() {
  std::unique_lock lock(worker_mutex_);
  for (;;) {
    worker_wake_.wait(lock, [this] { return pending_.has_value() || stopping_; });
    // A backup still pending when the program ends is written before the worker goes.
    if (!pending_) break;
    ItemRows rows = std::move(*pending_);
    pending_.reset();
    running_ = true;
    lock.unlock();
    write_auto_pair(rows);
    lock.lock();
    running_ = false;
    if (!pending_) worker_idle_.notify_all();
  }
  worker_idle_.notify_all();
}

// ---- import and export ------------------------------------------------------------------------

namespace {

// The size of the blocks an import reads: a couple of hundred lines of typical records,
// in a buffer that stays in the processor's cache while its lines are deciphered.
constexpr std::size_t kImportBlockBytes = std::size_t{1} << 18;

// Reads a backup file block by block into one reused buffer and imports its whole lines
// as they come, so that a file of a million records never stands whole in fresh memory.
// nullopt when the file cannot be read.
std::optional<ImportedLines> import_file_lines(const fs::path& path, platform::SellerPort& seller) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;

  // Fresh memory is slow to touch: the thread keeps its block buffer from one import to
  // the next. An import started from the window events pumped during a long line finds
  // it taken and reads through a buffer of its own.
  thread_local std::string kept_buffer;
  thread_local bool kept_in_use = false;
  std::string own_buffer;
  const bool reuse = !kept_in_use;
  std::string& buffer = reuse ? kept_buffer : own_buffer;
  struct Release {
    bool reuse;
    std::string& buffer;
    ~Release() {
      if (!reuse) return;
      kept_in_use = false;
      // A buffer grown for an unusually long line is not kept at that size.
      if (buffer.size() > kImportBlockBytes) {
        buffer.resize(kImportBlockBytes);
        buffer.shrink_to_fit();
      }
    }
  } release{reuse, buffer};
  if (reuse) kept_in_use = true;
  if (buffer.size() < kImportBlockBytes) buffer.resize(kImportBlockBytes);

  ImportedLines imported;
  bool reserved = false;
  std::size_t held = 0;  // bytes of a line not yet ended, at the buffer's start
  for (;;) {
    // A line longer than the buffer makes the buffer grow to hold it.
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    const std::string_view filled(buffer.data(), held + static_cast<std::size_t>(n));
    const std::size_t last_end = filled.rfind('\n');
    if (last_end == std::string_view::npos) {
      held = filled.size();
      continue;
    }
    for_each_line(filled.substr(0, last_end + 1), [&](std::string_view line) { import_line(imported, line, seller); });
    if (!reserved && !imported.records.empty()) {
      reserved = true;
      // Room for as many records as the file holds at the first block's length per line,
      // so the list of records is not copied again and again as it grows.
      const double per_line = static_cast<double>(last_end + 1) / static_cast<double>(imported.records.size() + imported.skipped);
      imported.records.reserve(static_cast<std::size_t>(static_cast<double>(info.st_size) / per_line * 1.05) + 16);
    }
    held = filled.size() - (last_end + 1);
    std::memmove(buffer.data(), buffer.data() + last_end + 1, held);
  }
  // A last line without an end counts.
  if (held > 0) {
    for_each_line(std::string_view(buffer.data(), held),
                  [&](std::string_view line) { import_line(imported, line, seller); });
  }
  return imported;
}

}  // namespace

ImportedLines BackupService::backup_import_file(const std::string& gbk_path, platform::SellerPort& seller) {
  std::optional<ImportedLines> read = import_file_lines(platform::fs_path(gbk_path), seller);
  if (!read) {
    ImportedLines unread;
    unread.unreadable = true;
    return unread;
  }
  ImportedLines imported = std::move(*read);
  imported.added = imported.records.size();
  // The records move into the store; a hundred thousand copies would touch as much fresh
  // memory again.
  if (!imported.records.empty()) store_.append_all(StoreList::Items, std::move(imported.records));
  imported.records.clear();
  return imported;
}

namespace {

void import_report(platform::SellerPort& seller, const ImportedLines& imported) {
  if (imported.skipped > 0) {
    show_message(seller, "导入了" + std::to_string(imported.added) + "个商品，另有" +
                     std::to_string(imported.skipped) + "行不是完整的商品数据，已跳过",
                 kStyleExclamation);
  }
}

// The date at the start of a backup file's name ("2016年10月1日..."), as year, month, day.
std::optional<std::tuple<int, int, int>> name_date(std::string_view name) {
  int parts[3] = {};
  const std::string_view units[3] = {"年", "月", "日"};
  for (int i = 0; i < 3; ++i) {
    std::size_t digits = 0;
    while (digits < name.size() && digits < 5 && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == 0 || !name.substr(digits).starts_with(units[i])) return std::nullopt;
    std::from_chars(name.data(), name.data() + digits, parts[i]);
    name.remove_prefix(digits + units[i].size());
  }
  return std::tuple{parts[0], parts[1], parts[2]};
}

}  // namespace

std::size_t BackupService::backup_import(BackupDialogs& dialogs) {
  const std::string initial = backup_folder() + "/";
  const std::optional<std::string> chosen = dialogs.choose_import_file(initial, kImportFilter);
  if (!chosen || chosen->empty()) return 0;
  const ImportedLines imported = backup_import_file(*chosen, dialogs.seller());
  import_report(dialogs.seller(), imported);
  return imported.added;
}

std::optional<std::string> BackupService::last_data_backup_path() const {
  std::optional<std::tuple<int, int, int>> newest;
  std::optional<std::string> path;
  for (const BackupFileEntry& entry : backup_files_list(backup_folder())) {
    if (!entry.name.ends_with(kLastDataSuffix)) continue;
    const auto date = name_date(entry.name);
    // The date written as the backups write it must be all that stands before the kind.
    if (!date) continue;
    const platform::DateTime day{std::get<0>(*date), std::get<1>(*date), std::get<2>(*date), 0, 0, 0};
    if (web::时间_到文本(day, 0, 0) + std::string(kLastDataSuffix) != entry.name) continue;
    if (!newest || *date > *newest) {
      newest = date;
      path = entry.path;
    }
  }
  return path;
}

LastDataImport BackupService::backup_import_last_data(platform::SellerPort& seller) {
  LastDataImport result;
  const std::optional<std::string> path = last_data_backup_path();
  if (!path) return result;
  result.path = *path;
  result.lines = backup_import_file(*path, seller);
  if (result.lines.unreadable) {
    result.outcome = LastDataImport::Outcome::Unreadable;
    return result;
  }
  result.outcome = LastDataImport::Outcome::Imported;
  import_report(seller, result.lines);
  // Today's file brought back whole into an empty list: the day's files hold this list
  // already, and writing it again would only push an earlier generation out.
  const ItemRows rows = store_.items();
  if (*path == backup_file_path(BackupKind::LastData) && result.lines.skipped == 0 && rows.size() == result.lines.added) {
    std::lock_guard guard(backed_up_mutex_);
    backed_up_.emplace(rows.revision(), date_text());
  }
  return result;
}

std::vector<BackupFileEntry> backup_files_list(const std::string& gbk_folder) {
  std::vector<std::pair<fs::file_time_type, BackupFileEntry>> found;
  std::error_code ec;
  for (fs::directory_iterator it(platform::fs_path(gbk_folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::gbk_name(it->path().filename());
    // Hidden names are the temporary files of writes in progress.
    if (name.empty() || name.front() == '.' || !name.ends_with(".txt")) continue;
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    BackupFileEntry entry;
    entry.name = name;
    entry.path = platform::gbk_name(it->path());
    entry.bytes = static_cast<std::uint64_t>(it->file_size(entry_error));
    const fs::file_time_type time = it->last_write_time(entry_error);
    if (!entry_error) {
      entry.written = platform::to_local(
          std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
    }
    found.emplace_back(entry_error ? fs::file_time_type::min() : time, std::move(entry));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.name < b.second.name;
  });
  std::vector<BackupFileEntry> entries;
  entries.reserve(found.size());
  for (auto& [time, entry] : found) entries.push_back(std::move(entry));
  return entries;
}

std::optional<std::size_t> backup_file_record_count(const std::string& gbk_path, std::stop_token stop) {
  const int fd = ::open(platform::fs_path(gbk_path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string block(kImportBlockBytes, '\0');
  std::size_t records = 0;
  bool in_line = false;  // a byte that is not blank seen since the last line end
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      const char c = block[i];
      if (c == '\n') {
        records += in_line ? 1 : 0;
        in_line = false;
      } else if (c != '\r' && c != ' ' && c != '\t') {
        in_line = true;
      }
    }
  }
  return records + (in_line ? 1 : 0);
}

BackupOutcome BackupService::backup_export(BackupDialogs& dialogs) {
  const ItemRows rows = store_.items();
  if (rows.empty()) return BackupOutcome::Empty;
  const std::optional<std::string> folder = dialogs.choose_export_folder(kExportFolderPrompt);
  if (!folder || blank(*folder)) return BackupOutcome::Skipped;
  const std::string path = export_file_path(*folder, rows.size());
  const BackupOutcome outcome = backup_write(BackupKind::Export, rows, path);
  // A failed write is said as such: "备份完成" after a failure would leave the seller
  // trusting a file that is not there.
  if (outcome == BackupOutcome::Written) {
    show_message(dialogs.seller(), kExportDoneMessage, kStyleInformation);
  } else {
    show_message(dialogs.seller(), kExportFailedMessage, kStyleExclamation);
  }
  return outcome;
}

}  // namespace tavrilo::items
