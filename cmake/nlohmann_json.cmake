# nlohmann/json, the JSON library of the tools (Debian's nlohmann-json3-dev; header-only). Only its own
# folder goes on the include path, through a link in the build folder, never /usr/include itself: the
# MinGW cross build must see no header of the host system. The driver does not use it.
if(NOT TARGET kt_nlohmann_json)
  find_path(KT_NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KT_NLOHMANN_JSON_ROOT)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install the Debian package nlohmann-json3-dev (scripts/setup does)")
  endif()
  set(_kt_json_dir "${CMAKE_BINARY_DIR}/include-nlohmann")
  file(MAKE_DIRECTORY "${_kt_json_dir}")
  file(CREATE_LINK "${KT_NLOHMANN_JSON_ROOT}/nlohmann" "${_kt_json_dir}/nlohmann" SYMBOLIC)
  add_library(kt_nlohmann_json INTERFACE)
  target_include_directories(kt_nlohmann_json SYSTEM INTERFACE "${_kt_json_dir}")
endif()
