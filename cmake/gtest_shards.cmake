# How ctest runs a GoogleTest program's tests. At TAVRILO_TEST_SHARDS 0, each test is a
# ctest test of its own, in a process of its own (ctest -R picks one). At N, the program
# is N ctest tests, each one process running every Nth test (GoogleTest's sharding) and
# leaving its results in test-results/: most of a short test's time goes to starting its
# program, several times more under the sanitizers.
set(TAVRILO_TEST_SHARDS 0 CACHE STRING "Processes each GoogleTest program's tests are run in (0: one per test)")
if(NOT TAVRILO_TEST_SHARDS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "TAVRILO_TEST_SHARDS is a whole number, not '${TAVRILO_TEST_SHARDS}'")
endif()

# tavrilo_gtest_tests(TARGET LABEL [VARIABLE=VALUE...]): registers the tests of the
# GoogleTest program TARGET with ctest, under LABEL, in the environment given.
function(tavrilo_gtest_tests target label)
  if(TAVRILO_TEST_SHARDS EQUAL 0)
    set(properties LABELS ${label})
    if(ARGN)
      list(APPEND properties ENVIRONMENT "${ARGN}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
    return()
  endif()
  foreach(index RANGE 1 ${TAVRILO_TEST_SHARDS})
    math(EXPR shard "${index} - 1")
    set(name ${target}.shard-${index}-of-${TAVRILO_TEST_SHARDS})
    add_test(NAME ${name} COMMAND ${target})
    set(environment ${ARGN} GTEST_TOTAL_SHARDS=${TAVRILO_TEST_SHARDS} GTEST_SHARD_INDEX=${shard}
        GTEST_OUTPUT=xml:${PROJECT_BINARY_DIR}/test-results/${target}-${index}.xml)
    set_tests_properties(${name} PROPERTIES LABELS ${label} ENVIRONMENT "${environment}")
  endforeach()
endfunction()
