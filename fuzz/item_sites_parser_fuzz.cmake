# The page reading of the Tmall, 1688, Mogujie and share-page parsers with the parser
# engine's pure part and the text routines they use. Requests, relay and hand-over take no
# page bytes and are not compiled.
set(item_sites_parser_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/collect/sites/tmall.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/alibaba.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/mogujie.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/meilishuo.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/page_cuts.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/parser_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/market/json_text.cpp
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
# libcurl reads the addresses the parsers would ask as the transport does.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
set(item_sites_parser_fuzz_libraries PkgConfig::OPENCC PkgConfig::CURL)
