# Builds the fuzz targets with clang as a project of their own and runs each
# for a bounded time as a test. Included from the main project.
# The distribution's default clang; libFuzzer comes with its runtimes.
find_program(LUAFORM_CLANG clang)
find_program(LUAFORM_CLANGXX clang++)
if(NOT LUAFORM_CLANG OR NOT LUAFORM_CLANGXX)
  luaform_warn_or_fail("clang not found: the fuzz targets are not built")
  return()
endif()

set(LUAFORM_FUZZ_SECONDS 50 CACHE STRING "How long each fuzz test runs")

include(ExternalProject)
ExternalProject_Add(fuzzers
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
  CMAKE_ARGS -DCMAKE_C_COMPILER=${LUAFORM_CLANG} -DCMAKE_CXX_COMPILER=${LUAFORM_CLANGXX}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

#   luaform_add_fuzz_test(NAME FUZZER [SECONDS s] [libFuzzer flags and seeds...])
function(luaform_add_fuzz_test name fuzzer)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SECONDS" "")
  if(NOT arg_SECONDS)
    set(arg_SECONDS ${LUAFORM_FUZZ_SECONDS})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_fuzzer.sh
            ${CMAKE_BINARY_DIR}/fuzz/${fuzzer} ${arg_SECONDS} ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "LUAFORM_FUZZ_FINDINGS=${CMAKE_BINARY_DIR}/fuzz-findings")
endfunction()

# Scripts grow by whole statements from the first run on, not by bytes.
luaform_add_fuzz_test(fuzz_run_script run_script_fuzzer
  -dict=${CMAKE_CURRENT_LIST_DIR}/lua.dict -len_control=0 -max_len=8192
  ${CMAKE_CURRENT_LIST_DIR}/seeds/run_script ${CMAKE_BINARY_DIR}/fuzz/hostile-seeds)
# Shorter than the others, to keep CI's time; the same seeds and dictionary.
luaform_add_fuzz_test(fuzz_differential differential_fuzzer SECONDS 40
  -dict=${CMAKE_CURRENT_LIST_DIR}/lua.dict -len_control=0 -max_len=8192
  ${CMAKE_CURRENT_LIST_DIR}/seeds/run_script ${CMAKE_BINARY_DIR}/fuzz/hostile-seeds)
luaform_add_fuzz_test(fuzz_form_reader form_reader_fuzzer
  ${CMAKE_CURRENT_LIST_DIR}/seeds/form_reader ${PROJECT_SOURCE_DIR}/app/Unit1.dfm)
