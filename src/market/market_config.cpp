/*
 * Reads and writes Config.ini through the platform INI routines, using the stored GBK path on
 * every call, so nothing is cached and each read sees the latest write.
 */
#include "market/market_config.h"

#include "platform/ini_file.h"

namespace tavrilo::market {

IniMarketConfig::IniMarketConfig(std::string gbk_path) : path_(std::move(gbk_path)) {}

std::string IniMarketConfig::read_text(std::string_view section, std::string_view key) const {
  return platform::ini_read_text(path_, section, key);
}

int IniMarketConfig::read_int(std::string_view section, std::string_view key) const {
  // A key that is missing or holds no number gives the default 0 passed here.
  return platform::ini_read_int(path_, section, key, 0);
}

bool IniMarketConfig::write_text(std::string_view section, std::string_view key, std::string_view value) {
  return platform::ini_write_text(path_, section, key, value);
}

}  // namespace tavrilo::market
