# Installation rules and the Debian package "ortivo-tools".
#
# Layout (destinations relative to the install prefix, which is "/" for the
# package and by default), as Debian places a program's files:
#   usr/bin/                    the commands dbmend, helpview, adt, helpdoc
#   usr/lib/ortivo/             mkdemo, a helper without a command
#   usr/share/ortivo/           fixed contents: the help folder helpview_sys/ and
#                               layout.ini, which tells the programs the places below
#   etc/ortivo/                 the administrator's files a program run from its own
#                               folder keeps beside itself (BASE.LST, SERVER.INI,
#                               skins, PLUGINS/); SERVER.INI ships as a conffile
#   var/lib/ortivo/             the installation's common data (made by the package,
#                               removed on purge)
#   usr/share/applications/, usr/share/icons/hicolor/, usr/share/metainfo/,
#   usr/share/man/man1/ (English), usr/share/man/de/man1/ (German),
#   usr/share/bash-completion/completions/,
#   usr/share/doc/ortivo-tools/
# A program started from a build folder or an unpacked folder finds no
# layout.ini above it and keeps everything beside itself, as before.
#
# Programs whose targets do not exist in this tree are left out, so each one
# ships as soon as its target is added. The top-level CMakeLists.txt runs this
# file deferred, once every program target exists.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Root of the installed layout" FORCE)
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ORTIVO_PACKAGE_NAME ortivo-tools)
set(ORTIVO_COMMAND_DIR usr/bin)
set(ORTIVO_HELPER_DIR usr/lib/ortivo)
set(ORTIVO_DATA_DIR usr/share/ortivo)
set(ORTIVO_CONFIG_DIR etc/ortivo)
set(ORTIVO_STATE_DIR var/lib/ortivo)
set(ORTIVO_SHARE_DIR usr/share)
set(ORTIVO_DOC_DIR ${ORTIVO_SHARE_DIR}/doc/${ORTIVO_PACKAGE_NAME})
set(ORTIVO_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ORTIVO_STAGE_DIR ${CMAKE_BINARY_DIR}/packaging)
# The date of manual pages, release and changelog entry (SOURCE_DATE_EPOCH
# fixes it for reproducible packages).
string(TIMESTAMP ORTIVO_BUILD_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ORTIVO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The programs, each with a manual page; the commands in usr/bin, the demo
# writer (a helper without a command, its page names its path) in usr/lib/ortivo.
set(ORTIVO_COMMANDS dbmend helpview adt helpdoc)
set(ORTIVO_PROGRAMS ${ORTIVO_COMMANDS} mkdemo)
set(ORTIVO_DESKTOP_PROGRAMS dbmend helpview)

# Everything the package holds, for building only that (scripts/package.sh).
add_custom_target(ortivo_package_contents)
set(ORTIVO_PACKAGED_PROGRAMS)
set(ORTIVO_PACKAGED_COMMANDS)
foreach(program IN LISTS ORTIVO_PROGRAMS)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(program IN_LIST ORTIVO_COMMANDS)
    install(TARGETS ${program} RUNTIME DESTINATION ${ORTIVO_COMMAND_DIR})
    list(APPEND ORTIVO_PACKAGED_COMMANDS ${program})
  else()
    install(TARGETS ${program} RUNTIME DESTINATION ${ORTIVO_HELPER_DIR})
  endif()
  add_dependencies(ortivo_package_contents ${program})
  list(APPEND ORTIVO_PACKAGED_PROGRAMS ${program})
endforeach()

# The help about the programs, built by helpdoc, where helpview looks without an argument.
if(TARGET helpview AND TARGET suitehelp)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/help/helpview_sys/ DESTINATION ${ORTIVO_DATA_DIR}/helpview_sys)
  add_dependencies(ortivo_package_contents suitehelp)
endif()

# The places of the layout, written when installing so that they name the
# prefix actually used; the configuration and state folders themselves.
install(CODE "
  string(REGEX REPLACE \"/$\" \"\" ortivo_root \"\${CMAKE_INSTALL_PREFIX}\")
  set(ortivo_layout \"\$ENV{DESTDIR}\${ortivo_root}/${ORTIVO_DATA_DIR}/layout.ini\")
  message(STATUS \"Installing: \${ortivo_layout}\")
  file(WRITE \"\${ortivo_layout}\" \"# Where the installed programs keep what a copy run from its own folder keeps beside itself.
konfiguration=\${ortivo_root}/${ORTIVO_CONFIG_DIR}
zustand=\${ortivo_root}/${ORTIVO_STATE_DIR}
hilfe=\${ortivo_root}/${ORTIVO_DATA_DIR}/helpview_sys
\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${ortivo_layout}\")")
install(FILES ${ORTIVO_PACKAGING_DIR}/config/SERVER.INI DESTINATION ${ORTIVO_CONFIG_DIR})
install(DIRECTORY DESTINATION ${ORTIVO_STATE_DIR})

# Desktop entries, icons and AppStream data of the window programs.
foreach(program IN LISTS ORTIVO_DESKTOP_PROGRAMS)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(id de.ortivo.${program})
  install(FILES ${ORTIVO_PACKAGING_DIR}/applications/${id}.desktop
          DESTINATION ${ORTIVO_SHARE_DIR}/applications)
  configure_file(${ORTIVO_PACKAGING_DIR}/metainfo/${id}.metainfo.xml
                 ${ORTIVO_STAGE_DIR}/metainfo/${id}.metainfo.xml @ONLY)
  install(FILES ${ORTIVO_STAGE_DIR}/metainfo/${id}.metainfo.xml DESTINATION ${ORTIVO_SHARE_DIR}/metainfo)
  install(FILES ${ORTIVO_PACKAGING_DIR}/icons/${id}.svg
          DESTINATION ${ORTIVO_SHARE_DIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${ORTIVO_PACKAGING_DIR}/icons/${size}x${size}/${id}.png
            DESTINATION ${ORTIVO_SHARE_DIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()

# Manual pages: roff sources, English in packaging/man/ and German in
# packaging/man/de/, whose letters outside ASCII become roff escapes (so every
# formatter reads them alike), compressed as Debian wants. Each language is
# staged in a folder of its own, as the pages of both have the same names.
# The last two escapes are for the no-break space and the narrow no-break space.
set(ORTIVO_ROFF_ESCAPES
    "ä=\\(:a" "ö=\\(:o" "ü=\\(:u" "Ä=\\(:A" "Ö=\\(:O" "Ü=\\(:U" "ß=\\(ss" "ẞ=\\[u1E9E]"
    "é=\\('e" "É=\\('E" "è=\\(`e" "à=\\(`a" "ç=\\(,c"
    "„=\\(Bq" "“=\\(lq" "”=\\(rq" "‚=\\(bq" "‘=\\(oq" "’=\\(cq" "»=\\(Fc" "«=\\(Fo" "›=\\(fc" "‹=\\(fo"
    "–=\\(en" "—=\\(em" "…=\\&..." "×=\\(mu" "°=\\(de" "§=\\(sc" "€=\\(Eu" "→=\\(->"
    " =\\~" " =\\~")
set(ORTIVO_MAN_SOURCES_en ${ORTIVO_PACKAGING_DIR}/man)
set(ORTIVO_MAN_SOURCES_de ${ORTIVO_PACKAGING_DIR}/man/de)
set(ORTIVO_MAN_DIR_en ${ORTIVO_SHARE_DIR}/man/man1)
set(ORTIVO_MAN_DIR_de ${ORTIVO_SHARE_DIR}/man/de/man1)

function(ortivo_add_gzip source target)
  add_custom_command(OUTPUT ${target} COMMAND gzip -9nc ${source} > ${target} DEPENDS ${source} VERBATIM)
endfunction()

# Stops configuring at the first letter outside ASCII that has no escape,
# naming it and its line.
function(ortivo_reject_unescaped_letters source text)
  if(NOT text MATCHES "[^\t\n -~]+")
    return()
  endif()
  set(letters "${CMAKE_MATCH_0}")
  string(FIND "${text}" "${letters}" position)
  string(SUBSTRING "${text}" 0 ${position} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines line)
  math(EXPR line "${line} + 1")
  message(FATAL_ERROR "${source}:${line}: \"${letters}\" has no roff escape in ORTIVO_ROFF_ESCAPES")
endfunction()

function(ortivo_add_man_page source language page_var)
  get_filename_component(name ${source} NAME_WLE)
  set(roff ${ORTIVO_STAGE_DIR}/man/${language}/${name})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  foreach(pair IN LISTS ORTIVO_ROFF_ESCAPES)
    string(REGEX MATCH "^([^=]+)=(.*)$" unused "${pair}")
    string(REPLACE "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" text "${text}")
  endforeach()
  ortivo_reject_unescaped_letters(${source} "${text}")
  set(written "")
  if(EXISTS ${roff})
    file(READ ${roff} written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE ${roff} "${text}")
  endif()
  ortivo_add_gzip(${roff} ${roff}.gz)
  set(${page_var} ${roff}.gz PARENT_SCOPE)
endfunction()

set(ORTIVO_MAN_PAGES)
foreach(language IN ITEMS en de)
  set(pages)
  foreach(program IN LISTS ORTIVO_PACKAGED_PROGRAMS)
    ortivo_add_man_page(${ORTIVO_MAN_SOURCES_${language}}/${program}.1.in ${language} page)
    list(APPEND pages ${page})
  endforeach()
  install(FILES ${pages} DESTINATION ${ORTIVO_MAN_DIR_${language}})
  list(APPEND ORTIVO_MAN_PAGES ${pages})
endforeach()
add_custom_target(ortivo_man_pages ALL DEPENDS ${ORTIVO_MAN_PAGES})
add_dependencies(ortivo_package_contents ortivo_man_pages)

# Bash completion of each command, where bash-completion loads it on first use.
foreach(command IN LISTS ORTIVO_PACKAGED_COMMANDS)
  install(FILES ${ORTIVO_PACKAGING_DIR}/completion/${command}
          DESTINATION ${ORTIVO_SHARE_DIR}/bash-completion/completions)
endforeach()

# Debian's copyright file and a changelog for the package's documentation.
configure_file(${ORTIVO_PACKAGING_DIR}/debian/changelog.in ${ORTIVO_STAGE_DIR}/changelog @ONLY)
ortivo_add_gzip(${ORTIVO_STAGE_DIR}/changelog ${ORTIVO_STAGE_DIR}/changelog.gz)
add_custom_target(ortivo_changelog ALL DEPENDS ${ORTIVO_STAGE_DIR}/changelog.gz)
add_dependencies(ortivo_package_contents ortivo_changelog)
install(FILES ${ORTIVO_PACKAGING_DIR}/debian/copyright ${ORTIVO_STAGE_DIR}/changelog.gz
              ${ORTIVO_PACKAGING_DIR}/debian/README.Debian
        DESTINATION ${ORTIVO_DOC_DIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORTIVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ortivo")
set(CPACK_PACKAGE_CONTACT "Ortivo-Entwicklung <entwicklung@ortivo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ortivo database repair utility, help viewer and tools")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own German texts (printer dialog, standard buttons) are data, not a
# library the programs link, so the shared-library scan does not find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation | fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "dbmend rebuilds every table of an Ortivo database with backups of the old
files, in a window or from the shell; helpview shows the suite's help; adt
and helpdoc create, check and convert tables and help topics.
.
The administrator's files (BASE.LST, SERVER.INI, skins, PLUGINS) live in
/etc/ortivo, the installation's common data in /var/lib/ortivo.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ORTIVO_PACKAGING_DIR}/debian/postrm ${ORTIVO_PACKAGING_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

include(${CMAKE_SOURCE_DIR}/tests/packaging/PackageTest.cmake)
