# The Debian package, built from this build tree with CPack, unpacked into a
# scratch root and tried there. Label "package": it builds a package, so it
# stays out of the quick labels, but a plain `ctest` runs it. Included by
# cmake/OrtivoInstall.cmake, which knows what the package holds.
string(REPLACE ";" "," programs "${ORTIVO_PACKAGED_PROGRAMS}")
string(REPLACE ";" "," commands "${ORTIVO_PACKAGED_COMMANDS}")
ortivo_add_test(package_test KIND unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_test.cpp LIBS Qt6::Core)
target_compile_definitions(package_test PRIVATE
  ORTIVO_BUILD_DIR="${CMAKE_BINARY_DIR}"
  ORTIVO_VERSION="${PROJECT_VERSION}"
  ORTIVO_PACKAGED_PROGRAMS="${programs}"
  ORTIVO_PACKAGED_COMMANDS="${commands}")
set_tests_properties(package_test PROPERTIES LABELS package RUN_SERIAL ON)

# What each command's bash completion offers, straight from the sources.
add_test(NAME completion_test
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/completion_test.sh ${CMAKE_SOURCE_DIR}/packaging/completion)
set_tests_properties(completion_test PROPERTIES LABELS unit)
