# Fuzz targets (libFuzzer).
#
# ortivo_add_fuzzer(<name> SOURCES ... LIBS ...)
# The source defines LLVMFuzzerTestOneInput. Every target keeps its saved
# inputs (the corpus, and each input that ever crashed it) in
# fuzz/corpus/<name>/ of the source tree.
#
# In the ordinary build the call adds the test <name>_replay: the source linked
# with a replay main that runs every saved input once, so the test command
# needs no second build. A fuzz build, configured with
#   -DCMAKE_CXX_COMPILER=clang++ -DORTIVO_FUZZ=ON
# builds the libFuzzer executables instead (target `fuzzers`); scripts/fuzz.sh
# does that and runs each for a while, starting from the saved inputs.
option(ORTIVO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(ORTIVO_FUZZ_CORPUS_DIR ${CMAKE_SOURCE_DIR}/fuzz/corpus)

if(ORTIVO_FUZZ)
  set(ORTIVO_SANITIZERS "-fsanitize=address,undefined")
  # Line tables are all a sanitizer's report needs, and build faster than full
  # debugging information.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -gline-tables-only -DNDEBUG")
  add_compile_options(-fsanitize=fuzzer-no-link ${ORTIVO_SANITIZERS} -fno-omit-frame-pointer)
  add_link_options(${ORTIVO_SANITIZERS})
  add_custom_target(fuzzers)
else()
  add_library(ortivo_fuzz_replay_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
  # Targets may split their input with libFuzzer's FuzzedDataProvider, a header
  # of clang's own; the replay build takes a copy of it, without clang's other
  # headers, which g++ must not see.
  file(GLOB ORTIVO_FUZZED_DATA_PROVIDER
       /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
  if(NOT ORTIVO_FUZZED_DATA_PROVIDER)
    message(FATAL_ERROR "fuzzer/FuzzedDataProvider.h not found (Debian package libclang-rt-14-dev)")
  endif()
  list(GET ORTIVO_FUZZED_DATA_PROVIDER 0 provider)
  file(COPY ${provider} DESTINATION ${CMAKE_BINARY_DIR}/fuzz-include/fuzzer)
  target_include_directories(ortivo_fuzz_replay_main INTERFACE ${CMAKE_BINARY_DIR}/fuzz-include)
endif()

function(ortivo_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${ORTIVO_FUZZ_CORPUS_DIR}/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name} has no saved inputs in ${corpus}")
  endif()
  if(ORTIVO_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${name})
    return()
  endif()
  add_executable(${name}_replay ${F_SOURCES})
  target_link_libraries(${name}_replay PRIVATE ortivo_fuzz_replay_main ${F_LIBS})
  ortivo_test_optimization(${name}_replay)
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
  ortivo_sandbox_environment(${name}_replay env)
  list(APPEND env "QT_QPA_PLATFORM=offscreen")
  set_tests_properties(${name}_replay PROPERTIES LABELS fuzz ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
