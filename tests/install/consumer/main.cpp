// Reads a GBK text as the core does: the literal below is GBK only if the package handed
// on how its texts are compiled. Prints the UTF-8 text and a logged address. Built once
// against the core and once against each layer on its own (TAVRILO_LAYER_<NAME>): each
// includes a header of its layer that only C++20 compiles and calls into the layer, so
// that the layer's target must bring the language, the GBK literals and what it links.
#include "platform/codepage.h"
#include "platform/log_file.h"

#include <cstdio>
#include <string>

#if defined(TAVRILO_LAYER_PLATFORM)
#include "platform/hosts.h"
std::size_t layer_probe() { return tavrilo::platform::gbk_to_utf8("连衣裙").size(); }
#elif defined(TAVRILO_LAYER_WEB)
#include "web/maker_codec.h"
std::size_t layer_probe() { return tavrilo::web::codec_bytes_to_hex("连衣裙").size(); }
#elif defined(TAVRILO_LAYER_ITEMS)
#include "items/item_record.h"
std::size_t layer_probe() { return tavrilo::items::item_record_split("连衣裙|半身裙").size(); }
#elif defined(TAVRILO_LAYER_PICTURE)
#include "picture/picture_codec.h"
#include "picture/picture_routines.h"
std::size_t layer_probe() { return tavrilo::picture::picture_reencode({}, 2, true).size(); }
#elif defined(TAVRILO_LAYER_MARKET)
#include "market/item_publish.h"
#include "market/json_text.h"
std::size_t layer_probe() { return tavrilo::market::json_string_gbk("连衣裙").size(); }
#elif defined(TAVRILO_LAYER_APP)
#include "app/settings.h"
std::size_t layer_probe() { return tavrilo::app::freight_template_entries("包邮").size(); }
#else  // the core, or the collect layer
#include "collect/sites/taobao.h"
std::size_t layer_probe() { return tavrilo::collect::collect_taobao_item_id("<input name=\"item_id\" value=\"1\">").size(); }
#endif

int main() {
  const std::string text = tavrilo::platform::gbk_to_utf8("备份");
  std::printf("%s %s %zu\n", text.c_str(), tavrilo::platform::log_address("https://h/p?sid=1").c_str(), layer_probe());
  return text == "\xE5\xA4\x87\xE4\xBB\xBD" ? 0 : 1;
}
