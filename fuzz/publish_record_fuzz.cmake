# The publish record's line reader and writer.
set(publish_record_fuzz_core_sources ${PROJECT_SOURCE_DIR}/src/items/publish_record_lines.cpp)
set(publish_record_fuzz_libraries)
