#include "platform/codepage.h"

#include <opencc/opencc.h>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace tavrilo::platform {
namespace {

const char* iconv_name(CodePage cp) {
  switch (cp) {
    case CodePage::Gbk: return "CP936";
    case CodePage::Big5: return "CP950";
    case CodePage::Utf8: return "UTF-8";
    case CodePage::Utf16le: return "UTF-16LE";
  }
  return "UTF-8";
}

// Bytes a replacement takes in the target code page.
std::string replacement_for(CodePage to) {
  if (to == CodePage::Utf16le) return std::string("?\0", 2);
  return "?";
}

// How many input bytes one character takes at `p`, so that a character the target lacks
// is replaced as a whole; damaged input is skipped a byte (or a UTF-16 unit) at a time.
std::size_t character_length(CodePage from, const unsigned char* p, std::size_t left) {
  switch (from) {
    case CodePage::Utf16le: {
      if (left < 2) return left;
      unsigned unit = p[0] | (p[1] << 8);
      if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) {
        unsigned next = p[2] | (p[3] << 8);
        if (next >= 0xDC00 && next < 0xE000) return 4;
      }
      return 2;
    }
    case CodePage::Gbk:
    case CodePage::Big5:
      return (p[0] >= 0x81 && p[0] != 0xFF && left >= 2 && p[1] >= 0x40) ? 2 : 1;
    case CodePage::Utf8: {
      std::size_t n = p[0] >= 0xF0 && p[0] < 0xF5 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 1;
      if (p[0] >= 0xF5 || n > left) return 1;
      for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 1;
      }
      return n;
    }
  }
  return 1;
}

}  // namespace

std::optional<CodePage> code_page_from_number(int number) {
  switch (number) {
    case 0:
    case 936: return CodePage::Gbk;
    case 950: return CodePage::Big5;
    case 65001: return CodePage::Utf8;
    default: return std::nullopt;
  }
}

namespace {

// Converts `input` through `cd` onto the end of `out`; false when it cannot be done whole
// and `substitute` is not set. Leaves `cd` in its initial state.
bool convert_onto(iconv_t cd, std::string_view input, CodePage from, CodePage to, bool substitute, std::string& out) {
  char buffer[4096];
  char* in_ptr = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  bool ok = true;
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (not representable or invalid input) or EINVAL (truncated input).
    if (!substitute) {
      ok = false;
      break;
    }
    out += replacement_for(to);
    std::size_t skip = character_length(from, reinterpret_cast<const unsigned char*>(in_ptr), in_left);
    in_ptr += skip;
    in_left -= skip;
  }
  if (ok) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
  } else {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return ok;
}

}  // namespace

namespace {

constexpr int kCodePages = 4;

int code_page_index(CodePage cp) {
  switch (cp) {
    case CodePage::Gbk: return 0;
    case CodePage::Big5: return 1;
    case CodePage::Utf8: return 2;
    case CodePage::Utf16le: return 3;
  }
  return 2;
}

// Opening and closing a conversion load and free iconv's tables under the C library's own
// lock, which the thread sanitizer does not see: ours, around both, tells it (and them)
// that they take turns. Each happens once a thread and direction.
std::mutex& opening_lock() {
  static std::mutex lock;
  return lock;
}

// The conversions of one thread, one a direction, each opened when first asked for and
// kept until the thread ends: opening one costs more than converting a page through it,
// and the publishing thread converts thousands of texts one after another. A conversion
// is left in its initial state after every use (convert_onto), and put there again before
// the next, so that nothing one text left half converted reaches another.
class ThreadConversions {
 public:
  ThreadConversions() { handles_.fill(kClosed); }
  ~ThreadConversions() {
    std::lock_guard guard(opening_lock());
    for (iconv_t handle : handles_) {
      if (handle != kClosed && handle != kUnavailable) iconv_close(handle);
    }
  }
  ThreadConversions(const ThreadConversions&) = delete;
  ThreadConversions& operator=(const ThreadConversions&) = delete;

  // The thread's conversion from `from` to `to`; nullptr when iconv has none.
  iconv_t get(CodePage from, CodePage to) {
    iconv_t& handle = handles_[static_cast<std::size_t>(code_page_index(from) * kCodePages + code_page_index(to))];
    if (handle == kClosed) {
      std::lock_guard guard(opening_lock());
      handle = iconv_open(iconv_name(to), iconv_name(from));
      if (handle == kUnavailable) return nullptr;
    }
    if (handle == kUnavailable) return nullptr;
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    return handle;
  }

 private:
  // iconv_open's own value for a conversion it has not got; nullptr: not opened yet.
  const iconv_t kUnavailable = reinterpret_cast<iconv_t>(-1);
  const iconv_t kClosed = nullptr;
  std::array<iconv_t, kCodePages * kCodePages> handles_;
};

iconv_t thread_conversion(CodePage from, CodePage to) {
  thread_local ThreadConversions conversions;
  return conversions.get(from, to);
}

}  // namespace

std::optional<std::string> convert(std::string_view input, CodePage from, CodePage to,
                                   bool substitute) {
  if (input.empty()) return std::string();
  iconv_t cd = thread_conversion(from, to);
  if (cd == nullptr) return std::nullopt;
  std::string out;
  out.reserve(input.size() * 2 + 8);
  if (!convert_onto(cd, input, from, to, substitute, out)) return std::nullopt;
  return out;
}

TextConverter::TextConverter(CodePage from, CodePage to) : from_(from), to_(to), handle_(nullptr) {
  std::lock_guard guard(opening_lock());
  handle_ = iconv_open(iconv_name(to), iconv_name(from));
}

TextConverter::~TextConverter() {
  if (handle_ == reinterpret_cast<void*>(-1)) return;
  std::lock_guard guard(opening_lock());
  iconv_close(static_cast<iconv_t>(handle_));
}

bool TextConverter::append(std::string_view input, std::string& out) {
  if (handle_ == reinterpret_cast<void*>(-1)) return false;
  if (input.empty()) return true;
  return convert_onto(static_cast<iconv_t>(handle_), input, from_, to_, true, out);
}

std::string gbk_to_utf8(std::string_view gbk) {
  return convert(gbk, CodePage::Gbk, CodePage::Utf8, true).value_or(std::string());
}

std::string utf8_to_gbk(std::string_view utf8) {
  return convert(utf8, CodePage::Utf8, CodePage::Gbk, true).value_or(std::string());
}

std::string traditional_to_simplified_utf8(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  // OpenCC converters are costly to open; one is shared and used under a lock.
  static std::mutex lock;
  static opencc_t converter = opencc_open("t2s.json");
  std::lock_guard guard(lock);
  if (converter == reinterpret_cast<opencc_t>(-1)) return std::string(utf8);
  char* converted = opencc_convert_utf8(converter, utf8.data(), utf8.size());
  if (converted == nullptr) return std::string(utf8);
  std::string result(converted);
  opencc_convert_utf8_free(converted);
  return result;
}

}  // namespace tavrilo::platform
