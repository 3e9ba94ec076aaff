# The maker's side: codec and exchange, the page relay, the version and notice pages with
# the remote configuration, and the update package's unpacking (minizip); and the URL
# resolvers of the wholesale markets, whose pages come through the transport's stand-in. The exchange's
# posts are stood in for by the input; the request routines are compiled only because the
# exchange's own posts are built on them, and libcurl is linked for them but never called.
set(maker_pages_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/web/maker_codec.cpp
  ${PROJECT_SOURCE_DIR}/src/web/maker_service.cpp
  ${PROJECT_SOURCE_DIR}/src/web/hex_codec.cpp
  ${PROJECT_SOURCE_DIR}/src/web/record_scrambler.cpp
  ${PROJECT_SOURCE_DIR}/src/web/request_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/header_text.cpp
  ${PROJECT_SOURCE_DIR}/src/web/encoding.cpp
  ${PROJECT_SOURCE_DIR}/src/web/message_box.cpp
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/waits.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/page_relay.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/url_resolver.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/parser_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/collect/queue_line.cpp
  ${PROJECT_SOURCE_DIR}/src/web/gzip_codec.cpp
  ${PROJECT_SOURCE_DIR}/src/app/remote_config.cpp
  ${PROJECT_SOURCE_DIR}/src/app/version_service.cpp
  ${PROJECT_SOURCE_DIR}/src/app/updater.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/http_transport.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/cookie_store.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/program_folder.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/write_failures.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/hosts.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/paths.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/rc4.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/md5.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/clock.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
find_package(OpenSSL REQUIRED)
set(maker_pages_fuzz_libraries PkgConfig::OPENCC PkgConfig::CURL PkgConfig::MINIZIP PkgConfig::ZLIB OpenSSL::Crypto OpenSSL::SSL)
# The log file that the request routines, the backups and the publish results write to.
list(APPEND maker_pages_fuzz_core_sources ${PROJECT_SOURCE_DIR}/src/platform/log_file.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/file_lock.cpp)
find_package(spdlog REQUIRED)
list(APPEND maker_pages_fuzz_libraries spdlog::spdlog)
