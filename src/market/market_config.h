#pragma once
// The Config.ini keys the marketplace client reads and writes, behind a small interface so
// that the client does not depend on how the application keeps its settings. Values are
// read afresh on every call: a key written by one window is what the next reader sees.

#include <string>
#include <string_view>

namespace tavrilo::market {

class MarketConfig {
 public:
  virtual ~MarketConfig() = default;
  // Empty when the key is missing.
  virtual std::string read_text(std::string_view section, std::string_view key) const = 0;
  // 0 when the key is missing or holds no number.
  virtual int read_int(std::string_view section, std::string_view key) const = 0;
  virtual bool write_text(std::string_view section, std::string_view key, std::string_view value) = 0;
};

// Config.ini itself, given by its GBK path.
class IniMarketConfig final : public MarketConfig {
 public:
  explicit IniMarketConfig(std::string gbk_path);
  std::string read_text(std::string_view section, std::string_view key) const override;
  int read_int(std::string_view section, std::string_view key) const override;
  bool write_text(std::string_view section, std::string_view key, std::string_view value) override;

 private:
  std::string path_;
};

}  // namespace tavrilo::market
