set(gzip_codec_fuzz_core_sources ${PROJECT_SOURCE_DIR}/src/web/gzip_codec.cpp)
set(gzip_codec_fuzz_libraries z)
