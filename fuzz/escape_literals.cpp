// escape_literals INPUT OUTPUT: writes a copy of the C++ source INPUT in which every
// non-ASCII byte of an ordinary narrow string or character literal is spelt as a \x escape
// of its GB18030 bytes. The program is compiled by GCC with -fexec-charset=GB18030, so its
// narrow literals hold GBK bytes; clang, which compiles the fuzz targets, knows no other
// execution character set than UTF-8. Compiling these copies gives the fuzz targets the
// same bytes as the program.
//
// Left as they are: comments, u8"", u"", U"" and L"" literals and QStringLiteral's
// argument (their encoding is fixed by the prefix), and #include lines. A narrow raw string that holds non-ASCII text becomes an
// ordinary literal (a raw string cannot hold escapes), split at its line ends so that the
// lines of the copy stay those of the source. OUTPUT is written only when its text changes,
// so that the build recompiles only what a changed source reaches.

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const std::string& file, std::size_t line, const std::string& why) {
  std::cerr << file << ":" << line << ": escape_literals: " << why << "\n";
  std::exit(1);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

class Escaper {
public:
  Escaper(std::string_view source, std::string file) : in_(source), file_(std::move(file)) {
    to_gbk_ = iconv_open("GB18030", "UTF-8");
    if (to_gbk_ == reinterpret_cast<iconv_t>(-1)) fail(file_, 0, "iconv has no UTF-8 to GB18030 conversion");
  }
  ~Escaper() { iconv_close(to_gbk_); }
  Escaper(const Escaper&) = delete;
  Escaper& operator=(const Escaper&) = delete;

  std::string run() {
    out_.reserve(in_.size() + in_.size() / 8);
    bool line_start = true;  // only blanks since the last line end
    while (p_ < in_.size()) {
      const char c = in_[p_];
      if (c == '\n') {
        ++line_;
        line_start = true;
        out_ += c;
        ++p_;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        out_ += c;
        ++p_;
        continue;
      }
      if (line_start && c == '#' && include_line()) continue;
      line_start = false;
      if (c == '/' && peek(1) == '/') {
        line_comment();
      } else if (c == '/' && peek(1) == '*') {
        block_comment();
      } else if (c == '"' || c == '\'') {
        quoted(c, true);
      } else if ((c >= '0' && c <= '9') || (c == '.' && peek(1) >= '0' && peek(1) <= '9')) {
        pp_number();
      } else if (is_identifier_start(c)) {
        identifier();
      } else {
        out_ += c;
        ++p_;
      }
    }
    return std::move(out_);
  }

private:
  char peek(std::size_t ahead) const { return p_ + ahead < in_.size() ? in_[p_ + ahead] : '\0'; }

  // Copies the bytes from p_ up to `end` as they are, counting line ends.
  void copy_to(std::size_t end) {
    for (; p_ < end; ++p_) {
      if (in_[p_] == '\n') ++line_;
      out_ += in_[p_];
    }
  }

  // "#include ..." (also include_next, import): the header name is no literal.
  bool include_line() {
    std::size_t q = p_ + 1;
    while (q < in_.size() && (in_[q] == ' ' || in_[q] == '\t')) ++q;
    const std::string_view rest = in_.substr(q);
    if (!rest.starts_with("include") && !rest.starts_with("import")) return false;
    const auto end = in_.find('\n', q);
    copy_to(end == std::string_view::npos ? in_.size() : end);
    return true;
  }

  void line_comment() {
    std::size_t q = p_;
    while (q < in_.size() && !(in_[q] == '\n' && in_[q - 1] != '\\')) ++q;
    copy_to(q);
  }

  void block_comment() {
    const auto end = in_.find("*/", p_ + 2);
    if (end == std::string_view::npos) fail(file_, line_, "unterminated comment");
    copy_to(end + 2);
  }

  // A preprocessing number, so that a digit separator (1'000) opens no character literal.
  void pp_number() {
    std::size_t q = p_ + 1;
    while (q < in_.size()) {
      const char c = in_[q];
      const char before = in_[q - 1];
      if (is_identifier_char(c) || c == '.') {
        ++q;
      } else if ((c == '+' || c == '-') && (before == 'e' || before == 'E' || before == 'p' || before == 'P')) {
        ++q;
      } else if (c == '\'' && q + 1 < in_.size() && is_identifier_char(in_[q + 1])) {
        q += 2;
      } else {
        break;
      }
    }
    copy_to(q);
  }

  void identifier() {
    std::size_t q = p_;
    while (q < in_.size() && is_identifier_char(in_[q])) ++q;
    const std::string_view name = in_.substr(p_, q - p_);
    const char next = q < in_.size() ? in_[q] : '\0';
    copy_to(q);
    if (name == "QStringLiteral") {
      utf16_argument();
      return;
    }
    if (next != '"' && next != '\'') return;
    if (name == "R" && next == '"') {
      raw_string();
    } else if (name == "u8" || name == "u" || name == "U" || name == "L") {
      quoted(next, false);
    } else if (name == "u8R" || name == "uR" || name == "UR" || name == "LR") {
      raw_string_as_is();
    }
    // Any other identifier before a quote ends a literal's user-defined suffix or a macro
    // name: the literal that follows is read on the next turn.
  }

  // Qt's QStringLiteral("...") makes a UTF-16 literal of its argument: left as it is.
  void utf16_argument() {
    std::size_t q = p_;
    while (q < in_.size() && (in_[q] == ' ' || in_[q] == '\t')) ++q;
    if (q >= in_.size() || in_[q] != '(') return;
    ++q;
    while (q < in_.size() && (in_[q] == ' ' || in_[q] == '\t')) ++q;
    if (q >= in_.size() || in_[q] != '"') return;
    copy_to(q);
    quoted('"', false);
  }

  // Where the raw string at p_ (at its opening quote) ends, and its text.
  std::size_t raw_string_end(std::string_view& text) {
    const auto open = in_.find('(', p_);
    if (open == std::string_view::npos) fail(file_, line_, "raw string without '('");
    const std::string closing = ")" + std::string(in_.substr(p_ + 1, open - p_ - 1)) + "\"";
    const auto close = in_.find(closing, open + 1);
    if (close == std::string_view::npos) fail(file_, line_, "unterminated raw string");
    text = in_.substr(open + 1, close - open - 1);
    return close + closing.size();
  }

  void raw_string_as_is() {
    std::string_view text;
    copy_to(raw_string_end(text));
  }

  // A narrow raw string: kept as it is when ASCII, else written as an ordinary literal
  // (after the R the copy already holds).
  void raw_string() {
    std::string_view text;
    const std::size_t end = raw_string_end(text);
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      copy_to(end);
      return;
    }
    out_.pop_back();  // the R
    out_ += '"';
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        i = escape_run(text, i, '"');
        continue;
      }
      if (c == '\n') {
        out_ += "\\n\"\n\"";
        ++line_;
      } else if (c == '\\' || c == '"') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%03o", c);
        out_ += escape;
      } else {
        out_ += static_cast<char>(c);
      }
      ++i;
    }
    out_ += '"';
    p_ = end;
  }

  // A quoted literal at p_; its non-ASCII bytes escaped when `narrow`.
  void quoted(char quote, bool narrow) {
    std::size_t q = p_ + 1;
    while (q < in_.size() && in_[q] != quote) {
      if (in_[q] == '\n') fail(file_, line_, "line end inside a literal");
      q += in_[q] == '\\' ? 2 : 1;
    }
    if (q >= in_.size()) fail(file_, line_, "unterminated literal");
    if (!narrow) {
      copy_to(q + 1);
      return;
    }
    const std::string_view text = in_.substr(p_ + 1, q - p_ - 1);
    out_ += quote;
    for (std::size_t i = 0; i < text.size();) {
      if (static_cast<unsigned char>(text[i]) >= 0x80) {
        i = escape_run(text, i, quote);
      } else if (text[i] == '\\') {
        out_ += text.substr(i, 2);
        i += 2;
      } else {
        out_ += text[i++];
      }
    }
    out_ += quote;
    p_ = q + 1;
  }

  // Writes the run of non-ASCII bytes of `text` from `from` as escapes of its GB18030
  // bytes; where a hex digit follows, the literal is closed and opened again, since it
  // would otherwise continue the last escape. Returns where the run ends.
  std::size_t escape_run(std::string_view text, std::size_t from, char quote) {
    std::size_t to = from;
    while (to < text.size() && static_cast<unsigned char>(text[to]) >= 0x80) ++to;
    const std::string gbk = convert(text.substr(from, to - from));
    for (const char byte : gbk) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(byte));
      out_ += escape;
    }
    if (to < text.size() && is_hex_digit(text[to])) {
      if (quote != '"') fail(file_, line_, "a hex digit after non-ASCII text in a character literal");
      out_ += "\" \"";
    }
    return to;
  }

  std::string convert(std::string_view utf8) {
    std::string gbk(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* out = gbk.data();
    std::size_t out_left = gbk.size();
    iconv(to_gbk_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_gbk_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
      fail(file_, line_, errno == EILSEQ || errno == EINVAL ? "a literal that is not UTF-8" : "iconv failed");
    }
    gbk.resize(gbk.size() - out_left);
    return gbk;
  }

  std::string_view in_;
  std::string file_;
  std::string out_;
  std::size_t p_ = 0;
  std::size_t line_ = 1;
  iconv_t to_gbk_;
};

std::string read_file(const std::string& path, bool must_exist) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (must_exist) fail(path, 0, "cannot read");
    return {};
  }
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: escape_literals INPUT OUTPUT\n";
    return 2;
  }
  const std::string source = read_file(argv[1], true);
  const std::string escaped = Escaper(source, argv[1]).run();
  if (read_file(argv[2], false) == escaped) return 0;
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << escaped;
    if (!out.flush()) fail(argv[2], 0, "cannot write");
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) fail(argv[2], 0, "cannot write");
  return 0;
}
