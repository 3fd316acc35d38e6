# The fuzz targets and the replay of their kept inputs.  Included by the
# top-level CMakeLists.txt once everything else is set up.
#
#   fuzz_replay            (with the tests) every file of corpus/<target>/
#                          through the target's check, without libFuzzer
#   fuzz_nodelist, fuzz_config, fuzz_index, fuzz_dump
#                          (TARVEX_FUZZ=ON, clang++) the libFuzzer programs

set(TARVEX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

if(BUILD_TESTING OR TARVEX_FUZZ)
  add_library(tarvex_fuzz_checks STATIC
    ${TARVEX_FUZZ_DIR}/harness.cpp
    ${TARVEX_FUZZ_DIR}/nodelist_check.cpp
    ${TARVEX_FUZZ_DIR}/config_check.cpp
    ${TARVEX_FUZZ_DIR}/index_check.cpp
    ${TARVEX_FUZZ_DIR}/dump_check.cpp)
  target_include_directories(tarvex_fuzz_checks PUBLIC ${TARVEX_FUZZ_DIR})
  # The dump check reads the tool's --json lines with a JSON parser.
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(tarvex_fuzz_checks PUBLIC tarvexcore cbt tarvexdump nlohmann_json::nlohmann_json)
endif()

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(fuzz_replay ${TARVEX_FUZZ_DIR}/replay_test.cpp)
  target_link_libraries(fuzz_replay PRIVATE tarvex_fuzz_checks GTest::gtest GTest::gtest_main)
  target_compile_definitions(fuzz_replay PRIVATE TARVEX_FUZZ_CORPUS="${TARVEX_FUZZ_DIR}/corpus")
  gtest_discover_tests(fuzz_replay DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()

if(TARVEX_FUZZ)
  foreach(target nodelist config index dump)
    add_executable(fuzz_${target} ${TARVEX_FUZZ_DIR}/fuzz_${target}.cpp)
    target_link_libraries(fuzz_${target} PRIVATE tarvex_fuzz_checks)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
