# Fuzz targets (libFuzzer). Configure a separate build with
#   -DCMAKE_CXX_COMPILER=clang++ -DORTIVO_FUZZ=ON
# and build the target `fuzzers`; scripts/fuzz.sh does both and runs them.
#
# ortivo_add_fuzzer(<name> SOURCES ... LIBS ...)
# The source defines LLVMFuzzerTestOneInput. Outside a fuzz build the call
# does nothing, so the normal build stays with g++.
option(ORTIVO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ORTIVO_FUZZ)
  set(ORTIVO_SANITIZERS "-fsanitize=address,undefined")
  add_compile_options(-fsanitize=fuzzer-no-link ${ORTIVO_SANITIZERS} -fno-omit-frame-pointer -g)
  add_link_options(${ORTIVO_SANITIZERS})
  add_custom_target(fuzzers)
endif()

function(ortivo_add_fuzzer name)
  if(NOT ORTIVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
endfunction()
