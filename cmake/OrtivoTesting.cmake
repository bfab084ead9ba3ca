# ortivo_sandbox_environment(<test> <variable>)
# Sets <variable> to the environment of a test with private folders below
# <build>/test-sandbox/<test>, and creates its temporary folder.
function(ortivo_sandbox_environment name variable)
  set(sandbox ${CMAKE_BINARY_DIR}/test-sandbox/${name})
  # xvfb-run needs the temporary folder before the test's own start-up makes it.
  file(MAKE_DIRECTORY ${sandbox}/tmp)
  set(${variable}
    "ORTIVO_COMMON_APPDATA=${sandbox}/appdata"
    "ORTIVO_COMMON_DOCUMENTS=${sandbox}/documents"
    "XDG_DATA_HOME=${sandbox}/xdg-data"
    "XDG_CONFIG_HOME=${sandbox}/xdg-config"
    "XDG_CACHE_HOME=${sandbox}/xdg-cache"
    "TMPDIR=${sandbox}/tmp"
    "ORTIVO_TEST_SANDBOX=${sandbox}"
    PARENT_SCOPE)
endfunction()

# Test code itself is optimized lightly, which compiles in about three
# quarters of the time; the libraries it tests keep the build type's level.
function(ortivo_test_optimization target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
endfunction()

# ortivo_add_test(<name> KIND unit|widget|x11 SOURCES ... LIBS ...)
#
# unit   : pure logic, no display at all.
# widget : needs a QApplication; runs on Qt's offscreen platform.
# x11    : needs a real X server; started under xvfb-run.
#
# Every test gets private folders for the common application data, common
# documents, XDG and temporary paths, so no test touches the machine's own.
function(ortivo_add_test name)
  cmake_parse_arguments(T "" "KIND" "SOURCES;LIBS" ${ARGN})
  if(NOT T_KIND)
    set(T_KIND unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_KIND STREQUAL "unit")
    target_link_libraries(${name} PRIVATE ortivo_test_main_core ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE ortivo_test_main_gui ${T_LIBS})
  endif()
  ortivo_test_optimization(${name})
  ortivo_use_pch(${name} test)
  ortivo_sandbox_environment(${name} env)
  if(T_KIND STREQUAL "x11")
    add_test(NAME ${name}
             COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
    if(T_KIND STREQUAL "widget")
      list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_KIND} ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
