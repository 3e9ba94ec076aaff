# The Taobao page cuts with the parser engine's pure part and the text routines they use.
# The requests, the relay and the hand-over are not compiled: they take no page bytes.
set(taobao_parser_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/collect/sites/taobao.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/page_cuts.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/parser_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
# libcurl reads the description address as the transport does.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
set(taobao_parser_fuzz_libraries PkgConfig::OPENCC PkgConfig::CURL)
