# The sibling interfaces of src/common/sibling_interfaces.h, read through the compiler's
# preprocessor when the build is configured (again whenever the header changes), and the
# module-definition files made from them: no library of this tree has one written by hand.
#
#   KT_SIBLINGS                      the siblings' ids (MODREG, KEYLINE, KEYSYNTH, DRVCONF, FAULTS32)
#   KT_SIBLING_<ID>_FILE             its file name
#   KT_SIBLING_<ID>_ENTRIES          its entry points' names, in the header's order
#   KT_SIBLING_<ID>_CONTROLS         the reference library's own entry points
#   KT_SIBLING_<ID>_<NAME>           "convention;stack bytes;argument bytes;role" of one of them
set(KT_SIBLING_HEADER "${PROJECT_SOURCE_DIR}/src/common/sibling_interfaces.h")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KT_SIBLING_HEADER}")

set(_rows_source "${CMAKE_BINARY_DIR}/generated/sibling_rows.cpp")
file(WRITE "${_rows_source}" [[
#include "common/sibling_interfaces.h"
#define KT_ROW_(name, type, conv, stack, args, role) name conv stack args role
#define KT_LIB_(id, file, what, description, ENTRIES, CONTROLS) \
    KT_LIB id file KT_ENTRIES ENTRIES(KT_ROW_) KT_CONTROLS CONTROLS(KT_ROW_)
KT_ROWS_BEGIN KT_SIBLINGS(KT_LIB_) KT_ROWS_END
]])
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -std=c++17 -E -P "-I${PROJECT_SOURCE_DIR}/src" "${_rows_source}"
                OUTPUT_VARIABLE _rows ERROR_VARIABLE _rows_error RESULT_VARIABLE _rows_status)
if(NOT _rows_status EQUAL 0 OR NOT _rows MATCHES "KT_ROWS_BEGIN(.*)KT_ROWS_END")
  message(FATAL_ERROR "cannot read the sibling interfaces from ${KT_SIBLING_HEADER}: ${_rows_error}")
endif()
separate_arguments(_tokens UNIX_COMMAND "${CMAKE_MATCH_1}")

set(KT_SIBLINGS "")
list(LENGTH _tokens _count)
set(_i 0)
while(_i LESS _count)
  list(GET _tokens ${_i} _token)
  math(EXPR _i "${_i} + 1")
  if(_token STREQUAL "KT_LIB")
    list(GET _tokens ${_i} _id)
    math(EXPR _file_at "${_i} + 1")
    list(GET _tokens ${_file_at} KT_SIBLING_${_id}_FILE)
    math(EXPR _i "${_i} + 2")
    list(APPEND KT_SIBLINGS ${_id})
    set(KT_SIBLING_${_id}_ENTRIES "")
    set(KT_SIBLING_${_id}_CONTROLS "")
  elseif(_token STREQUAL "KT_ENTRIES")
    set(_list ENTRIES)
  elseif(_token STREQUAL "KT_CONTROLS")
    set(_list CONTROLS)
  else()
    math(EXPR _last "${_i} + 3")
    if(_last GREATER_EQUAL _count)
      message(FATAL_ERROR "${KT_SIBLING_HEADER}: a row of ${_id} is cut short at '${_token}'")
    endif()
    list(SUBLIST _tokens ${_i} 4 _row)
    list(APPEND KT_SIBLING_${_id}_${_list} ${_token})
    set(KT_SIBLING_${_id}_${_token} "${_row}")
    math(EXPR _i "${_i} + 4")
  endif()
endwhile()
if(NOT KT_SIBLINGS)
  message(FATAL_ERROR "${KT_SIBLING_HEADER} describes no sibling")
endif()

# kt_sibling_def(<output.def> <ID> [FILE <name>] [CONTROLS] [WITHOUT <entry>...] [ONLY <entry>...]
#                [EXTRA <export line>...] [IMPORT] [TARGET <target>])
# Writes the module-definition file of a library that implements sibling <ID>: LIBRARY
# (FILE, else the sibling's file name) and each entry point exported by its undecorated
# name from the symbol its convention gives (Name@N, or Name). CONTROLS adds the reference
# library's own entry points, WITHOUT leaves some out, ONLY keeps just those; EXTRA lines
# are a double's own exports. IMPORT writes the decorated names alone, for an import
# library made with dlltool -k. TARGET names the library built from it: the test of the
# interfaces reads that DLL's export table against the description (kt_sibling_manifest).
function(kt_sibling_def output id)
  cmake_parse_arguments(D "CONTROLS;IMPORT" "FILE;TARGET" "WITHOUT;ONLY;EXTRA" ${ARGN})
  if(NOT id IN_LIST KT_SIBLINGS)
    message(FATAL_ERROR "kt_sibling_def: no sibling interface '${id}' (${KT_SIBLINGS})")
  endif()
  set(names ${KT_SIBLING_${id}_ENTRIES})
  if(D_CONTROLS)
    list(APPEND names ${KT_SIBLING_${id}_CONTROLS})
  endif()
  foreach(name ${D_WITHOUT} ${D_ONLY})
    if(NOT name IN_LIST names)
      message(FATAL_ERROR "kt_sibling_def: ${id} has no entry point '${name}'")
    endif()
  endforeach()
  if(D_ONLY)
    set(names ${D_ONLY})
  endif()
  if(D_WITHOUT)
    list(REMOVE_ITEM names ${D_WITHOUT})
  endif()
  if(NOT D_FILE)
    set(D_FILE ${KT_SIBLING_${id}_FILE})
  endif()
  set(text "LIBRARY ${D_FILE}\nEXPORTS\n")
  foreach(name ${names})
    list(GET KT_SIBLING_${id}_${name} 0 convention)
    list(GET KT_SIBLING_${id}_${name} 2 argument_bytes)
    if(convention STREQUAL "Cdecl")
      set(symbol "${name}")
    else()
      set(symbol "${name}@${argument_bytes}")
    endif()
    if(D_IMPORT)
      string(APPEND text "${symbol}\n")
    elseif(symbol STREQUAL name)
      string(APPEND text "${name}\n")
    else()
      string(APPEND text "${name} = ${symbol}\n")
    endif()
  endforeach()
  foreach(line ${D_EXTRA})
    string(APPEND text "${line}\n")
  endforeach()
  set(old "")
  if(EXISTS "${output}")
    file(READ "${output}" old)
  endif()
  if(NOT old STREQUAL text)  # rewritten only when it changes, so nothing relinks for nothing
    file(WRITE "${output}" "${text}")
  endif()
  if(D_TARGET)
    # One line per library: its file, the interface, which entries it keeps, its own exports.
    string(REPLACE ";" "," without "${D_WITHOUT}")
    string(REPLACE ";" "," only "${D_ONLY}")
    string(REPLACE ";" "," extra "${D_EXTRA}")
    string(REGEX REPLACE " *=[^,]*" "" extra "${extra}")
    if(D_CONTROLS)
      set(controls 1)
    else()
      set(controls 0)
    endif()
    set_property(GLOBAL APPEND_STRING PROPERTY KT_SIBLING_LIBRARIES
                 "$<TARGET_FILE:${D_TARGET}>|${id}|${controls}|${without}|${only}|${extra}\n")
    set_property(GLOBAL APPEND PROPERTY KT_SIBLING_TARGETS ${D_TARGET})
  endif()
endfunction()

# kt_sibling_manifest(<output>): the libraries made with kt_sibling_def ... TARGET, one a line;
# call it once every library is defined.
function(kt_sibling_manifest output)
  get_property(lines GLOBAL PROPERTY KT_SIBLING_LIBRARIES)
  file(GENERATE OUTPUT "${output}" CONTENT "${lines}")
endfunction()
