/*
 * Builds and reads the names of backup files. Names are made as GBK text by joining the date or
 * moment text to fixed markers, and read back through moment_at, which takes a date and then up to
 * three time units, each through number_with_unit. The generation names are worked on the file's
 * UTF-8 name instead, with the GBK markers converted once and kept in function-level statics.
 * backup_name_time and last_data_name_day are the two readers: the first is lenient, and the
 * second accepts only names exactly as backup_file_name writes them.
 */
#include "items/backup_names.h"

#include "platform/codepage.h"
#include "web/time_text.h"

#include <charconv>

namespace tavrilo::items {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBeforeBatchPrefix = "商品数据备份-自动备份【批量编辑前数据-";
constexpr std::string_view kNamedMomentSuffix = "】.txt";
constexpr std::string_view kExportPrefix = "商品数据备份-商品：";
constexpr std::string_view kExportMiddle = "个 备份时间：";
constexpr std::string_view kGenerationLead = "-之前第";
constexpr std::string_view kGenerationTail = "份";
// Where a name holds an exact moment: after these, the moment runs to the end of the name.
constexpr std::string_view kExactMomentLeads[] = {"备份时间：", "前数据-"};

// Any value outside the three enumerators falls through the switch and gets the import's text.
std::string_view replaced_list_kind(ReplacedBy why) {
  switch (why) {
    case ReplacedBy::import: return "导入前数据";
    case ReplacedBy::delete_all: return "删除全部前数据";
    case ReplacedBy::new_run: return "本次运行前数据";
  }
  return "导入前数据";
}

// Reads a whole number of up to `most` digits and the unit after it.
bool number_with_unit(std::string_view& text, std::string_view unit, int& value, std::size_t most = 5) {
  // Counts at most `most` digits, so a longer run fails on the unit. With the default of five, the
  // value always fits an int. For example, "2016年" reads 2016 and leaves the text just past "年".
  std::size_t digits = 0;
  while (digits < text.size() && digits < most && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || !text.substr(digits).starts_with(unit)) return false;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits + unit.size());
  return true;
}

// A date, then the time units the names write (trailing zero units left out). `timed`
// tells whether any time unit stood there.
std::optional<platform::DateTime> moment_at(std::string_view text, bool* timed = nullptr,
                                            std::size_t* length = nullptr) {
  const std::size_t size = text.size();
  platform::DateTime when;
  if (!number_with_unit(text, "年", when.year) || !number_with_unit(text, "月", when.month, 2) ||
      !number_with_unit(text, "日", when.day, 2)) {
    return std::nullopt;
  }
  // A unit is read only when the one before it was. "9时5分" gives the hour and the minute, while
  // "5分" with no "时" before it leaves only the date read.
  const bool hour = number_with_unit(text, "时", when.hour, 2);
  const bool minute = hour && number_with_unit(text, "分", when.minute, 2);
  if (minute) number_with_unit(text, "秒", when.second, 2);
  // The ranges are checked after all units are read, so an out-of-range hour fails the whole
  // moment, not just that unit.
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour > 23 || when.minute > 59 ||
      when.second > 59) {
    return std::nullopt;
  }
  if (timed != nullptr) *timed = hour;
  // The number of bytes the date and its units took from the front of `text`.
  if (length != nullptr) *length = size - text.size();
  return when;
}

// Converts on the first call only. An empty conversion leaves the cache empty, so it is tried
// again on the next call.
const std::string& utf8_of(std::string_view gbk, std::string& cache) {
  if (cache.empty()) cache = platform::gbk_to_utf8(gbk);
  return cache;
}

}  // namespace

std::string backup_date_text(const platform::DateTime& when) {
  platform::DateTime midnight = when;
  midnight.hour = midnight.minute = midnight.second = 0;
  return web::时间_到文本(midnight, 0, 0);
}

std::string backup_moment_text(const platform::DateTime& when) { return web::时间_到文本(when, 0, 0); }

// Gives the empty text for Export, whose name export_file_name makes from the record count.
std::string backup_file_name(BackupKind kind, const platform::DateTime& now) {
  switch (kind) {
    case BackupKind::WholeDay: return backup_date_text(now) + std::string(kWholeDaySuffix);
    case BackupKind::LastData: return backup_date_text(now) + std::string(kLastDataSuffix);
    case BackupKind::BeforeBatchEdit:
      return backup_date_text(now) + std::string(kBeforeBatchPrefix) + backup_moment_text(now) +
             std::string(kNamedMomentSuffix);
    case BackupKind::Export: break;
  }
  return {};
}

std::string replaced_list_file_name(ReplacedBy why, const platform::DateTime& when) {
  return backup_date_text(when) + "商品数据备份-自动备份【" + std::string(replaced_list_kind(why)) + "-" +
         backup_moment_text(when) + std::string(kNamedMomentSuffix);
}

std::string export_file_name(std::size_t record_count, const platform::DateTime& now) {
  return std::string(kExportPrefix) + std::to_string(record_count) + std::string(kExportMiddle) +
         backup_moment_text(now) + ".txt";
}

fs::path backup_generation_path(const fs::path& file, int generation) {
  // Worked on the file's own name (UTF-8 here): the markers are whole characters in it, and
  // the name never passes through GBK.
  static std::string close_mark, lead, tail;
  const std::string& close = utf8_of("】", close_mark);
  std::string stem = file.filename().string();
  std::string end;
  // ".txt" is taken off first and then "】", so the generation goes inside the bracket:
  // "…【全天数据】.txt" with generation 2 becomes "…【全天数据-之前第2份】.txt".
  if (stem.ends_with(".txt")) {
    end = ".txt";
    stem.resize(stem.size() - end.size());
  }
  if (stem.ends_with(close)) {
    end = close + end;
    stem.resize(stem.size() - close.size());
  }
  return file.parent_path() /
         (stem + utf8_of(kGenerationLead, lead) + std::to_string(generation) + utf8_of(kGenerationTail, tail) + end);
}

int backup_generation_of(const fs::path& file) {
  const std::string name = platform::utf8_to_gbk(file.filename().string());
  // The last marker in the name counts. Up to two digits must follow it, then "份"; otherwise the
  // name is generation 0.
  const std::size_t lead = name.rfind(kGenerationLead);
  if (lead == std::string::npos) return 0;
  std::string_view rest = std::string_view(name).substr(lead + kGenerationLead.size());
  int generation = 0;
  if (!number_with_unit(rest, kGenerationTail, generation, 2)) return 0;
  return generation;
}

std::optional<BackupNameTime> backup_name_time(std::string_view gbk_name) {
  // The leads are tried in order, each at its last occurrence. A lead not followed by a readable
  // moment passes on to the next lead, then to the date at the front.
  for (std::string_view lead : kExactMomentLeads) {
    const std::size_t at = gbk_name.rfind(lead);
    if (at == std::string_view::npos) continue;
    if (const auto moment = moment_at(gbk_name.substr(at + lead.size()))) return BackupNameTime{*moment, true};
  }
  // Any time units after the leading date are dropped to midnight, so the time is only the day.
  if (const auto day = moment_at(gbk_name)) {
    platform::DateTime midnight = *day;
    midnight.hour = midnight.minute = midnight.second = 0;
    return BackupNameTime{midnight, false};
  }
  return std::nullopt;
}

std::optional<platform::DateTime> last_data_name_day(std::string_view gbk_name) {
  bool timed = false;
  std::size_t length = 0;
  const auto day = moment_at(gbk_name, &timed, &length);
  // The date written as the backups write it must be all that stands before the kind.
  if (!day || timed || gbk_name.substr(length) != kLastDataSuffix) return std::nullopt;
  // Rejects a date that reads but is written otherwise. "2016年01月1日" parses as January, but
  // backup_date_text writes it as "2016年1月1日".
  if (backup_date_text(*day) != gbk_name.substr(0, length)) return std::nullopt;
  return day;
}

}  // namespace tavrilo::items
