# Translations: a .ts file is compiled to .qm by lrelease during the build and embedded in a
# library's resources under ":/tr/", where qt_base::LocaleLoader finds it.
#
# orvel_translation(<target> TS <file.ts> RESOURCE <name> DIRS <dir>...
#                   [QM_FILES <file.qm>...])
#   The .ts holds the texts of the sources (*.cc, *.h, *.ui) in DIRS, tests left out; their list
#   is written to ${ORVEL_TRANSLATIONS_DIR}/<ts name>.lst for lupdate. The resource <name> must be
#   registered with Q_INIT_RESOURCE(<name>) before the application object is built. QM_FILES are
#   ready-made translations embedded beside it.
#   The target update_<ts name> refreshes the .ts from the sources with lupdate.

set(ORVEL_TRANSLATIONS_DIR ${CMAKE_BINARY_DIR}/translations)
set(ORVEL_TRANSLATIONS_MANIFEST ${ORVEL_TRANSLATIONS_DIR}/translations.txt)
set_property(GLOBAL PROPERTY ORVEL_TRANSLATIONS "")

function(orvel_translation target)
  cmake_parse_arguments(ARG "" "TS;RESOURCE" "DIRS;QM_FILES" ${ARGN})
  get_filename_component(ts ${ARG_TS} ABSOLUTE)
  get_filename_component(ts_name ${ts} NAME_WE)

  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${dir}/*.cc" "${CMAKE_SOURCE_DIR}/${dir}/*.h"
         "${CMAKE_SOURCE_DIR}/${dir}/*.ui")
    foreach(f ${found})
      if(NOT f MATCHES "(_unittest\\.cc|_test_util\\.(cc|h))$")
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  list(SORT sources)
  # Includes are written from the source root; lupdate follows them to learn each class's
  # namespace, which is part of its translation context.
  list(JOIN sources "\n" source_lines)
  string(PREPEND source_lines "-I${CMAKE_SOURCE_DIR}\n")
  set(source_list ${ORVEL_TRANSLATIONS_DIR}/${ts_name}.lst)
  file(CONFIGURE OUTPUT ${source_list} CONTENT "${source_lines}\n")

  set_source_files_properties(${ts} PROPERTIES OUTPUT_LOCATION ${ORVEL_TRANSLATIONS_DIR})
  qt5_add_translation(qm_files ${ts})

  set(qrc_entries "")
  foreach(qm ${qm_files} ${ARG_QM_FILES})
    get_filename_component(qm_name ${qm} NAME)
    string(APPEND qrc_entries "    <file alias=\"tr/${qm_name}\">${qm}</file>\n")
  endforeach()
  set(qrc ${ORVEL_TRANSLATIONS_DIR}/${ARG_RESOURCE}.qrc)
  file(CONFIGURE OUTPUT ${qrc}
       CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${qrc_entries}  </qresource>\n</RCC>\n")
  qt5_add_resources(resources ${qrc})
  set_source_files_properties(${qrc} PROPERTIES SKIP_AUTORCC ON)
  target_sources(${target} PRIVATE ${qm_files} ${resources})

  add_custom_target(update_${ts_name}
    COMMAND Qt5::lupdate -locations none -no-obsolete @${source_list} -ts ${ts}
    COMMENT "Updating ${ts} from the sources"
    VERBATIM)

  set_property(GLOBAL APPEND PROPERTY ORVEL_TRANSLATIONS "${ts_name}\t${ts}\t${source_list}")
endfunction()

# Writes the list of translations ("name<TAB>.ts<TAB>source list" per line) that the translation
# test checks; called once every translation is declared.
function(orvel_write_translations_manifest)
  get_property(entries GLOBAL PROPERTY ORVEL_TRANSLATIONS)
  list(JOIN entries "\n" lines)
  file(CONFIGURE OUTPUT ${ORVEL_TRANSLATIONS_MANIFEST} CONTENT "${lines}\n")
endfunction()
