# The readers of the program folder's files and of cookie lines, with what they need: the
# item record and the record scrambler behind the backups (OpenSSL's MD5), the digest the
# day's file is checked with, the paths and code pages, the write-failure report the
# writers tell through, and the UI hooks.
set(program_files_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/platform/ini_file.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/cookie_store.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/hosts.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/program_folder.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/write_failures.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/paths.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/clock.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/md5.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp
  ${PROJECT_SOURCE_DIR}/src/items/backup_text.cpp
  ${PROJECT_SOURCE_DIR}/src/items/backup_file_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/items/backup_line_decipher.cpp
  ${PROJECT_SOURCE_DIR}/src/items/record_field_count.cpp
  ${PROJECT_SOURCE_DIR}/src/items/whole_day_file.cpp
  ${PROJECT_SOURCE_DIR}/src/items/list_change_log.cpp
  ${PROJECT_SOURCE_DIR}/src/items/byte_digest.cpp
  ${PROJECT_SOURCE_DIR}/src/items/item_record.cpp
  ${PROJECT_SOURCE_DIR}/src/items/item_store.cpp
  ${PROJECT_SOURCE_DIR}/src/web/record_scrambler.cpp
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/folder_path.cpp
  ${PROJECT_SOURCE_DIR}/src/web/message_box.cpp
  ${PROJECT_SOURCE_DIR}/src/web/time_text.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
find_package(OpenSSL REQUIRED)
set(program_files_fuzz_libraries PkgConfig::OPENCC OpenSSL::Crypto)
# The log file that the request routines, the backups and the publish results write to.
list(APPEND program_files_fuzz_core_sources ${PROJECT_SOURCE_DIR}/src/platform/log_file.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/file_lock.cpp)
find_package(spdlog REQUIRED)
list(APPEND program_files_fuzz_libraries spdlog::spdlog)
