// Reference sibling libraries: paths are UTF-8 text inside them; the system's file calls take them in wide characters.
//
// An 8-bit path in the ANSI code page is cut at 259 characters and cannot
// spell a folder outside that code page, so no path here is ever one.
#pragma once

#include <cstdio>
#include <string>

namespace kt_service {

// A UTF-8 path as the wide-character calls take it; empty for text that is not UTF-8.
std::wstring wide_path(const std::string& path);
// A wide-character path (a module's folder) as UTF-8 text.
std::string utf8_path(const std::wstring& path);
// 8-bit text in the ANSI code page (an argument of an 8-bit entry point) as UTF-8 text.
std::string utf8_from_ansi(const std::string& text);
// UTF-8 text as 8-bit text in the ANSI code page; false when that code page cannot spell all of it.
bool ansi_from_utf8(const std::string& text, std::string& out);
// std::fopen by a UTF-8 path of any length, in any characters; null when it cannot be opened.
std::FILE* open_file(const std::string& path, const char* mode);

}  // namespace kt_service
