#include "items/publish_record.h"

#include "items/item_editor.h"
#include "items/item_record.h"
#include "platform/md5.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"
#include "web/hex_codec.h"
#include "web/text_routines.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tavrilo::items {
namespace {

// The file's first line; a file without it is not ours and is read as empty.
constexpr std::string_view kFileHeader = "tavrilo publish record 1";
constexpr char kColumn = '\t';

struct StateName {
  PublishMemory::State state;
  std::string_view name;
};
constexpr StateName kStateNames[] = {
    {PublishMemory::State::unsettled, "unsettled"},
    {PublishMemory::State::placeholder, "placeholder"},
    {PublishMemory::State::published, "published"},
};

std::string_view state_name(PublishMemory::State state) {
  for (const StateName& entry : kStateNames) {
    if (entry.state == state) return entry.name;
  }
  return kStateNames[0].name;
}

std::optional<PublishMemory::State> state_of(std::string_view name) {
  for (const StateName& entry : kStateNames) {
    if (entry.name == name) return entry.state;
  }
  return std::nullopt;
}

// Texts from answers and records may hold any byte: every text column is hex, so that no
// tab or line end inside one can break a line.
std::string hex(std::string_view text) { return web::HexCodec{}.hex_codec_text_to_hex(text); }

std::optional<std::string> unhex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return std::nullopt;
  }
  return web::HexCodec{}.hex_codec_hex_to_text(digits);
}

bool is_key(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void add_key(std::vector<std::string>& keys, const std::string& key) {
  if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

bool same_shop(std::string_view entry_shop, std::string_view shop_id) { return entry_shop == shop_id; }

// A line's columns, empty ones included.
std::vector<std::string_view> columns_of(std::string_view line) {
  std::vector<std::string_view> columns;
  for (;;) {
    const std::size_t tab = line.find(kColumn);
    columns.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return columns;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

std::string publish_item_key(std::string_view record) {
  std::vector<std::string> fields = item_record_split(record);
  std::string content;
  content.reserve(record.size());
  for (std::size_t i = 2; i < fields.size(); ++i) {
    if (i > 2) content += kFieldSeparator;
    content += fields[i];
  }
  return platform::md5_hex_lower(content);
}

std::string publish_sent_title(std::string_view record) {
  const std::vector<std::string> fields = item_record_split(record);
  if (fields.size() < 3) return {};
  return web::text_trim(web::text_replace(item_field_clean(fields[2]), "\"", ""));
}

// ---- the file ---------------------------------------------------------------------------------

std::string PublishRecord::file_text(const std::vector<PublishMemory>& entries) {
  std::string text(kFileHeader);
  text += '\n';
  for (const PublishMemory& m : entries) {
    text += state_name(m.state);
    for (const std::string* column : {&m.shop_id, &m.item_id}) {
      text += kColumn;
      text += hex(*column);
    }
    text += kColumn;
    text += m.sent_key;
    text += kColumn;
    for (std::size_t i = 0; i < m.keys.size(); ++i) {
      if (i > 0) text += ',';
      text += m.keys[i];
    }
    for (const std::string* column : {&m.title, &m.note}) {
      text += kColumn;
      text += hex(*column);
    }
    text += '\n';
  }
  return text;
}

std::vector<PublishMemory> PublishRecord::file_entries(std::string_view text) {
  std::vector<PublishMemory> entries;
  const std::vector<std::string> lines = web::text_split(text, "\n");
  const auto without_cr = [](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  if (lines.empty() || without_cr(lines.front()) != kFileHeader) return entries;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    // A line that does not read whole is passed over; the others still count.
    const std::vector<std::string_view> columns = columns_of(without_cr(lines[n]));
    if (columns.size() != 7) continue;
    const std::optional<PublishMemory::State> state = state_of(columns[0]);
    const std::optional<std::string> shop = unhex(columns[1]);
    const std::optional<std::string> item = unhex(columns[2]);
    const std::optional<std::string> title = unhex(columns[5]);
    const std::optional<std::string> note = unhex(columns[6]);
    if (!state || !shop || !item || !title || !note || !is_key(columns[3])) continue;
    PublishMemory m;
    m.state = *state;
    m.shop_id = *shop;
    m.item_id = *item;
    m.sent_key = std::string(columns[3]);
    m.title = *title;
    m.note = *note;
    bool keys_whole = true;
    for (const std::string& key : web::text_split(columns[4], ",")) {
      keys_whole = keys_whole && is_key(key);
      add_key(m.keys, key);
    }
    if (!keys_whole) continue;
    add_key(m.keys, m.sent_key);
    entries.push_back(std::move(m));
  }
  return entries;
}

PublishRecord::PublishRecord(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code error;
  if (!std::filesystem::exists(file_, error)) return;
  const std::optional<std::string> text = platform::read_file(file_);
  if (!text) {
    unreadable_ = true;
    return;
  }
  entries_ = file_entries(*text);
  reindex();
}

bool PublishRecord::write() {
  if (file_.empty()) return true;
  if (unreadable_) {
    platform::write_failure_report().failed(file_, platform::kUnreadableOriginal);
    return false;
  }
  const std::string text = file_text(entries_);
  int error_number = 0;
  if (!platform::write_file_atomically(file_, text, false, &error_number)) {
    platform::write_failure_report().failed(file_, error_number == 0 ? EIO : error_number);
    return false;
  }
  platform::write_failure_report().succeeded(file_);
  return true;
}

// ---- entries ----------------------------------------------------------------------------------

void PublishRecord::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    for (const std::string& key : entries_[i].keys) index_.emplace(key, i);
  }
}

std::vector<std::size_t> PublishRecord::holding(const std::string& key) const {
  std::vector<std::size_t> found;
  const auto [first, last] = index_.equal_range(key);
  for (auto it = first; it != last; ++it) found.push_back(it->second);
  std::sort(found.begin(), found.end());
  return found;
}

std::size_t PublishRecord::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

std::optional<PublishMemory> PublishRecord::find(std::string_view record, std::string_view shop_id) const {
  const std::string key = publish_item_key(record);
  std::lock_guard guard(lock_);
  const std::vector<std::size_t> found = holding(key);
  if (found.empty()) return std::nullopt;
  if (shop_id.empty()) return entries_[found.back()];
  std::optional<std::size_t> shop_unknown;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (same_shop(entries_[*it].shop_id, shop_id)) return entries_[*it];
    if (entries_[*it].shop_id.empty() && !shop_unknown) shop_unknown = *it;
  }
  if (shop_unknown) return entries_[*shop_unknown];
  return std::nullopt;
}

std::string PublishRecord::status_text(std::string_view record) const {
  const std::string key = publish_item_key(record);
  std::lock_guard guard(lock_);
  const std::vector<std::size_t> found = holding(key);
  if (found.empty()) return {};
  const PublishMemory& m = entries_[found.back()];
  const std::string id = m.item_id.empty() ? std::string() : std::string(kStatusIdLead) + m.item_id;
  if (m.state == PublishMemory::State::published) {
    if (m.sent_key != key) return std::string(kStatusEditedSincePublished) + id;
    return std::string(kStatusPublishedBefore) + id;
  }
  return m.note.empty() ? std::string(kStatusSaveUnanswered) + id : m.note;
}

bool PublishRecord::remember(std::string_view record, PublishMemory memory) {
  const std::string key = publish_item_key(record);
  std::lock_guard guard(lock_);
  if (memory.sent_key.empty()) memory.sent_key = key;
  std::optional<std::size_t> same;
  for (const std::size_t at : holding(key)) {
    if (same_shop(entries_[at].shop_id, memory.shop_id)) same = at;
  }
  std::vector<std::string> keys;
  if (same) {
    keys = std::move(entries_[*same].keys);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*same));
  }
  for (const std::string& k : memory.keys) add_key(keys, k);
  add_key(keys, key);
  add_key(keys, memory.sent_key);
  memory.keys = std::move(keys);
  // The newest entry goes last: the list shows what was learnt last.
  entries_.push_back(std::move(memory));
  reindex();
  return write();
}

bool PublishRecord::forget(std::string_view record, std::string_view shop_id) {
  const std::string key = publish_item_key(record);
  std::lock_guard guard(lock_);
  const std::vector<std::size_t> found = holding(key);
  const auto at = std::find_if(found.rbegin(), found.rend(),
                               [&](std::size_t i) { return same_shop(entries_[i].shop_id, shop_id); });
  if (at == found.rend()) return true;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
  reindex();
  return write();
}

bool PublishRecord::watches(std::string_view before) const {
  if (item_record_published(before)) return true;
  {
    std::lock_guard guard(lock_);
    if (entries_.empty()) return false;
  }
  return find(before, {}).has_value();
}

void PublishRecord::records_rewritten(const std::vector<Rewrite>& rewrites) {
  std::lock_guard guard(lock_);
  bool changed = false;
  for (const Rewrite& rewrite : rewrites) {
    const std::string before = publish_item_key(rewrite.before);
    const std::string after = publish_item_key(rewrite.after);
    if (before == after) continue;  // the published mark or the origin alone
    const std::vector<std::size_t> found = holding(before);
    if (found.empty()) {
      if (!item_record_published(rewrite.before)) continue;
      // Marked published by a run that kept no entry (an older backup): the shop may hold
      // it, under this title.
      PublishMemory m;
      m.state = PublishMemory::State::published;
      m.title = publish_sent_title(rewrite.before);
      m.sent_key = before;
      m.keys = {before, after};
      entries_.push_back(std::move(m));
    } else {
      for (const std::size_t at : found) add_key(entries_[at].keys, after);
    }
    reindex();
    changed = true;
  }
  if (changed) write();
}

}  // namespace tavrilo::items
