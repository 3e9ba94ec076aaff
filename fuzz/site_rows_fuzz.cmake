# The page cuts of the wholesale, shop and discount sites with the parser engine's pure
# part and the text routines they use. Requests, relay and hand-over take no page bytes.
set(site_rows_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/collect/sites/go2_3e3e.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/jd.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/paipai_wbss.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/wholesale_family.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/hznz_mmgg.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/sooxie_zhe800.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/sites/juanpi_suning.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/page_cuts.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/parser_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
set(site_rows_fuzz_libraries PkgConfig::OPENCC)
