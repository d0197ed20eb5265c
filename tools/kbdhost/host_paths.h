// kbdhost, the demo host: the file and folder helpers every room shares.
#pragma once

#include <windows.h>

#include <string>

namespace kbdhost {

// Paths in kbdhost are UTF-8 text of any length; the system's calls get them in
// wide characters (kt_service::wide_path), so any folder a till has works.
std::string own_folder();  // kbdhost's folder, with its trailing backslash
bool file_exists(const std::string& path);
std::string folder_of(const std::string& path);  // up to and with the last separator
std::string module_path(HMODULE module);  // empty when the system cannot tell
std::string system_folder();              // with its trailing backslash
bool same_folder(const std::string& a, const std::string& b);  // without regard to case

}  // namespace kbdhost
