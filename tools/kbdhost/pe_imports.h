// kbdhost, the demo host: what a 32-bit PE file imports, read from the file without loading it.
#pragma once

#include <string>
#include <vector>

namespace kbdhost {

// The names of the libraries a PE file imports at load time; empty when it cannot be read.
std::vector<std::string> imported_libraries(const std::string& path);

// What kind of file a library is, when it is not one this 32-bit host can load:
// "a 64-bit (x86-64) DLL", "not a Windows DLL (no PE header)"; empty for a
// 32-bit x86 one and for a file that cannot be read.
std::string foreign_kind(const std::string& path);

}  // namespace kbdhost
