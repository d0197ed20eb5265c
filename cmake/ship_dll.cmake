# How a DLL ships: its layout on disk and in memory, and no debug sections.
#
# kt_ship_dll(<target> <image base>)
#  - a fixed preferred image base, chosen free (see README, "Image base"): a DLL
#    that loads where it was linked applies no relocations;
#  - file alignment equal to the section alignment (4 KiB), so the loader can map
#    each section straight from the file instead of copying it into place;
#  - one writable data section (one_data_section.ld): the loader maps each section
#    separately, and .bss and .CRT would be two more;
#  - the debug sections moved to <file>.debug (linked by a gnu-debuglink): the
#    loader would otherwise read them into private memory at every load.
set(KT_ONE_DATA_SECTION "${CMAKE_CURRENT_LIST_DIR}/one_data_section.ld" CACHE INTERNAL "")
find_program(KT_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)
function(kt_ship_dll target base)
  target_link_options(${target} PRIVATE "-Wl,--image-base,${base}" "-Wl,--file-alignment,0x1000"
                      "-Wl,--section-alignment,0x1000" "-Wl,-T,${KT_ONE_DATA_SECTION}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${KT_ONE_DATA_SECTION}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${KT_OBJCOPY}" --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND "${KT_OBJCOPY}" --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
