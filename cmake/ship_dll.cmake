# How a DLL of this build is named, where it lands, and how a shipped one is laid out.
#
# kt_dll(<target> <FILE.DLL> [DIR <folder>] [BASE <image base>] [SPLIT_DEBUG] [SHIPPED <description>])
#  - the file name exactly as given (no "lib" prefix, the given case), in DIR
#    (default: the target's own binary folder); the import library the linker
#    writes goes to implib/<target>, out of the way of the DLLs;
#  - BASE: a fixed preferred image base, chosen free (see README, "Image base"):
#    a DLL that loads where it was linked applies no relocations; the file
#    alignment equal to the section alignment (4 KiB), so the loader can map each
#    section straight from the file instead of copying it into place; one writable
#    data section (one_data_section.ld): the loader maps each section separately,
#    and .bss and .CRT would be two more. BASE implies SPLIT_DEBUG;
#  - SPLIT_DEBUG: the debug sections moved to <file>.debug (see kt_split_debug);
#  - SHIPPED: a file of the release, with its version resource (see kt_shipped).
set(KT_ONE_DATA_SECTION "${CMAKE_CURRENT_LIST_DIR}/one_data_section.ld" CACHE INTERNAL "")
find_program(KT_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)
function(kt_dll target file)
  cmake_parse_arguments(D "SPLIT_DEBUG" "DIR;BASE;SHIPPED" "" ${ARGN})
  if(D_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kt_dll(${target}): unknown arguments ${D_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(stem "${file}" NAME_WE)
  get_filename_component(ext "${file}" EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${stem}" SUFFIX "${ext}"
                        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/implib/${target}")
  if(D_DIR)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${D_DIR}")
  endif()
  if(D_BASE)
    target_link_options(${target} PRIVATE "-Wl,--image-base,${D_BASE}" "-Wl,--file-alignment,0x1000"
                        "-Wl,--section-alignment,0x1000" "-Wl,-T,${KT_ONE_DATA_SECTION}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${KT_ONE_DATA_SECTION}")
    set(D_SPLIT_DEBUG ON)
  endif()
  if(D_SHIPPED)
    kt_shipped(${target} "${file}" "${D_SHIPPED}")
  elseif(D_SPLIT_DEBUG)
    kt_split_debug(${target})
  endif()
endfunction()

# kt_shipped(<target> <file name> <description>): a file of the release. It carries the
# version resource made from version.rc.in (the project's version, the file's
# description and original name, the product name) and its debug information beside
# it (kt_split_debug).
set(KT_VERSION_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/version.rc.in" CACHE INTERNAL "")
function(kt_shipped target file description)
  get_filename_component(KT_RC_STEM "${file}" NAME_WE)
  set(KT_RC_FILE "${file}")
  string(REPLACE "\"" "\"\"" KT_RC_DESCRIPTION "${description}")
  string(REPLACE "." "," KT_RC_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  if(file MATCHES "\\.[eE][xX][eE]$")
    set(KT_RC_FILETYPE 1)   # an application
  else()
    set(KT_RC_FILETYPE 2)   # a DLL
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/version/${target}.rc")
  configure_file("${KT_VERSION_TEMPLATE}" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_property(GLOBAL APPEND PROPERTY KT_SHIPPED_TARGETS ${target})
  kt_split_debug(${target})
endfunction()

# kt_split_debug(<target>): after the link, the debug sections and the symbol table go
# to <file>.debug and the file keeps a gnu-debuglink to it (its name and checksum), so a
# debugger or addr2line finds them beside it; the loader would otherwise read the debug
# sections into private memory at every load.
function(kt_split_debug target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${KT_OBJCOPY}" --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND "${KT_OBJCOPY}" --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
