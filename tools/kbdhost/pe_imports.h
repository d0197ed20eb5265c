// kbdhost, the demo host: what a 32-bit PE file imports, read from the file without loading it.
#pragma once

#include <string>
#include <vector>

namespace kbdhost {

// The names of the libraries a PE file imports at load time; empty when it cannot be read.
std::vector<std::string> imported_libraries(const std::string& path);

}  // namespace kbdhost
