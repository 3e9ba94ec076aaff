#include "items/publish_record_keys.h"

#include <array>

#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/publish_record_lines.h"
#include "platform/md5.h"
#include "web/text_routines.h"

namespace tavrilo::items {
namespace {

// The item's content: the record after its second field (its first two fields are the
// published mark and the origin). A trailing "|" is the line's, not a field's: the record
// splits into the same fields with or without it.
std::string_view item_content_of(std::string_view record) {
  std::size_t at = 0;
  for (int separators = 0; separators < 2; ++separators) {
    const std::size_t bar = record.find('|', at);
    if (bar == std::string_view::npos) return {};
    at = bar + 1;
  }
  std::string_view content = record.substr(at);
  if (content.ends_with('|')) content.remove_suffix(1);
  return content;
}

// Whether a picture list's entry is an address on the web (what a collection of the page
// gives again), not a file of this machine's.
bool web_address(std::string_view entry) {
  return web::starts_with_ignoring_case(entry, "http://") || web::starts_with_ignoring_case(entry, "https://");
}

// The picture fields of a record (14 to 19, from 0: 13 to 18), and the record's fields up to
// the last of them as item_record_fields_view gives them.
constexpr std::size_t kFirstPictures = 13;
constexpr std::size_t kLastPictures = 18;
using PictureFields = std::array<std::string_view, kLastPictures + 1>;

// The pictures of a record (fields 14 to 19) as one text; empty when it has none. Where the
// record names pictures on the web, those alone: a collection of the item's page cuts its
// long pictures into files of its own folder (临时图片, a folder a second collection names
// anew), while the addresses are the page's. A record of files alone is known by them.
// `count`: how many fields the record has.
std::string item_pictures_of(const PictureFields& fields, std::size_t count) {
  if (count <= kLastPictures) return {};
  std::string pictures;
  std::string addresses;
  bool any = false;
  for (std::size_t i = kFirstPictures; i <= kLastPictures; ++i) {
    const std::string_view field = fields[i] == kEmptyField ? std::string_view() : fields[i];
    any = any || !field.empty();
    pictures += field;
    pictures += '|';
    for (std::string_view rest = field; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      const std::string_view entry = rest.substr(0, comma);
      if (web_address(entry)) {
        addresses += entry;
        addresses += ',';
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    addresses += '|';
  }
  if (!any) return {};
  return addresses.find_first_not_of('|') != std::string::npos ? addresses : pictures;
}

VersionKey digest_key(std::string_view text) {
  unsigned char digest[16];
  VersionKey key;
  if (!platform::md5_digest(text, digest)) return key;
  for (int i = 0; i < 8; ++i) {
    key.high = key.high << 8 | digest[i];
    key.low = key.low << 8 | digest[8 + i];
  }
  return key;
}

VersionKey source_key_of(const PictureFields& fields, std::size_t count) {
  const std::string pictures = item_pictures_of(fields, count);
  return pictures.empty() ? VersionKey{} : digest_key(pictures);
}

}  // namespace

VersionKey record_source_key(std::string_view record) {
  PictureFields fields;
  return source_key_of(fields, item_record_fields_view(record, fields));
}

VersionKey record_version_key(std::string_view record) { return digest_key(item_content_of(record)); }

std::string publish_item_key(std::string_view record) { return platform::md5_hex_lower(item_content_of(record)); }

std::string publish_item_source(std::string_view record) {
  const VersionKey key = record_source_key(record);
  return key == VersionKey{} ? std::string() : version_key_text(key);
}

PublishItemKeys publish_item_keys(std::string_view record) {
  // Field 3 (the title), field 9 (the code) and the pictures, from one reading of the fields.
  PictureFields fields;
  const std::size_t count = item_record_fields_view(record, fields);
  PublishItemKeys keys;
  keys.version = record_version_key(record);
  keys.source = source_key_of(fields, count);
  if (count > 2) keys.title = publish_title_of_field(fields[2]);
  if (count > 8) keys.code = std::string(fields[8]);
  keys.published = item_record_published(record);
  return keys;
}

std::string PublishItemKeys::version_text() const { return version_key_text(version); }

std::string PublishItemKeys::source_text() const {
  return source == VersionKey{} ? std::string() : version_key_text(source);
}

std::string publish_title_of_field(std::string_view field) {
  return web::text_trim(web::text_replace(item_field_clean(field), "\"", ""));
}

std::string publish_sent_title(std::string_view record) {
  std::array<std::string_view, 3> fields;
  if (item_record_fields_view(record, fields) < 3) return {};
  return publish_title_of_field(fields[2]);
}

bool publish_shop_counts(std::string_view entry_shop, std::string_view shop_id) {
  return entry_shop.empty() || shop_id.empty() || entry_shop == shop_id;
}

bool publish_save_left(const PublishMemory& save) {
  return save.state != PublishMemory::State::unsettled || save.note != kStatusSaveNotLeft;
}

}  // namespace tavrilo::items
