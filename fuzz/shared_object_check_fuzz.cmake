set(shared_object_check_fuzz_core_sources ${PROJECT_SOURCE_DIR}/src/platform/shared_object_check.cpp)
