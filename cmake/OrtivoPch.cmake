# Precompiled headers: the Qt, standard-library and GoogleTest headers that
# nearly every unit includes are parsed three times per build instead of once
# per file (bench/README.md, "Test command", has what that saves).
#
#   ortivo_pch_core - Qt Core and the standard library, for the libraries and
#                     tools without a screen (they must not see Qt Gui)
#   ortivo_pch_gui  - adds Qt Gui and Widgets, for the libraries that draw
#   ortivo_pch_test - Qt Core, the standard library and GoogleTest, for every
#                     test executable (ortivo_add_test)
#
# The headers come from a target of their own, so each is compiled once and
# reused; CMake adds -Winvalid-pch, so a header the compiler cannot use is
# reported rather than silently costing time. Every unit keeps its own
# includes: the code must build with ORTIVO_PCH=OFF as well.
option(ORTIVO_PCH "Use precompiled headers" ON)

set(ORTIVO_PCH_CORE_HEADERS
  <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QString>
  <QStringList> <QVariant>
  <algorithm> <cstdint> <functional> <map> <memory> <optional> <string> <vector>)
set(ORTIVO_PCH_GUI_HEADERS ${ORTIVO_PCH_CORE_HEADERS}
  <QApplication> <QColor> <QFont> <QFontMetrics> <QImage> <QPainter> <QPixmap> <QWidget>)
set(ORTIVO_PCH_TEST_HEADERS <gtest/gtest.h> ${ORTIVO_PCH_CORE_HEADERS})

# Targets by the header set they use; targets of a later change that are not
# named here simply build without one. The Qt headers make `emit`, `signals`
# and `slots` macros, so a target written without Qt (the search engine over
# SQLite) stays out.
set(ORTIVO_PCH_CORE_TARGETS
  platform common_core common_activation settings ads lookandfeel_core
  helpview_core dbmend_core tool_savefile adt_csv adt mkdemo
  ads_bench rebuild_bench import_bench index_bench ini_bench ini_odd_bench verify_bench)
set(ORTIVO_PCH_GUI_TARGETS
  common widgets msgbox lookandfeel richview helpview_ui helpview dbmend_ui
  dbmend helpdoc htmlshots dbmendshots helpviewshots
  minihtml_bench helpview_bench lookandfeel_bench richview_bench search_memory_bench)

function(ortivo_add_pch_target name)
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiled only for the precompiled header of ${name}.\n")
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

if(ORTIVO_PCH)
  ortivo_add_pch_target(ortivo_pch_core Qt6::Core)
  target_precompile_headers(ortivo_pch_core PRIVATE ${ORTIVO_PCH_CORE_HEADERS})
  ortivo_add_pch_target(ortivo_pch_gui Qt6::Widgets)
  target_precompile_headers(ortivo_pch_gui PRIVATE ${ORTIVO_PCH_GUI_HEADERS})
  ortivo_add_pch_target(ortivo_pch_test Qt6::Core GTest::gtest)
  ortivo_test_optimization(ortivo_pch_test)
  target_precompile_headers(ortivo_pch_test PRIVATE ${ORTIVO_PCH_TEST_HEADERS})
endif()

# ortivo_use_pch(<target> core|gui|test)
function(ortivo_use_pch target kind)
  if(ORTIVO_PCH AND TARGET ${target})
    target_precompile_headers(${target} REUSE_FROM ortivo_pch_${kind})
  endif()
endfunction()

# Run once every target exists (deferred from the top-level CMakeLists.txt).
function(ortivo_use_pch_in_listed_targets)
  foreach(target IN LISTS ORTIVO_PCH_CORE_TARGETS)
    ortivo_use_pch(${target} core)
  endforeach()
  foreach(target IN LISTS ORTIVO_PCH_GUI_TARGETS)
    ortivo_use_pch(${target} gui)
  endforeach()
endfunction()
