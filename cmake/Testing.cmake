# tvx_add_gtest(NAME src... LIBS lib... [ONE_ENTRY]): one GoogleTest executable registered with CTest,
# each test its own entry; ONE_ENTRY registers the whole executable as one entry instead (for tests
# that share an expensive suite set-up, which CTest would otherwise repeat for every test).
find_package(GTest REQUIRED)
include(GoogleTest)

function(tvx_add_gtest name)
  cmake_parse_arguments(T "ONE_ENTRY" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(T_ONE_ENTRY)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TVX_TEST_BIN=${CMAKE_BINARY_DIR}/bin")
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "TVX_TEST_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()

# tvx_add_bench(NAME src... LIBS lib...): one Google Benchmark executable (not a test).
function(tvx_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
