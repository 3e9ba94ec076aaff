# The item-add page parsers and the property mapping with what they need: the text
# routines, the record scrambler behind the category lines (OpenSSL's MD5) and the code
# pages.
set(market_schema_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/market/category_schema_parse.cpp
  ${PROJECT_SOURCE_DIR}/src/market/property_mapping.cpp
  ${PROJECT_SOURCE_DIR}/src/market/json_text.cpp
  ${PROJECT_SOURCE_DIR}/src/market/item_save_json.cpp
  ${PROJECT_SOURCE_DIR}/src/market/category_file.cpp
  ${PROJECT_SOURCE_DIR}/src/market/category_default_text.cpp
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/record_scrambler.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/md5.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/clock.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
find_package(OpenSSL REQUIRED)
set(market_schema_fuzz_libraries PkgConfig::OPENCC OpenSSL::Crypto)
