# The text routines with what they need: the code-page conversions (iconv, OpenCC for
# the simplified-Chinese mapping) and the UI hooks the collecting loops pump.
set(text_routines_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
set(text_routines_fuzz_libraries PkgConfig::OPENCC)
