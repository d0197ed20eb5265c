// Helpers shared by the recording doubles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/abi.h"
#include "fakectl.h"
#include "regstub.h"

#ifndef FAKE_LIB
#error FAKE_LIB names the double in its log lines
#endif

#define FAKE_EXPORT extern "C"

// A module handle as its file name, so that log lines do not depend on load
// addresses; from the whole path, however long, in the ANSI code page.
inline std::string module_name(std::uintptr_t module) {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(module), &path[0], static_cast<DWORD>(path.size()));
    if (module == 0 || n == 0 || n >= path.size()) return "?" + std::to_string(module);
    std::wstring name = path.substr(0, n);
    name = name.substr(name.find_last_of(L'\\') + 1);
    std::string text(name.size() * 2 + 1, '\0');
    text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                                                             &text[0], static_cast<int>(text.size()), nullptr, nullptr)));
    return text;
}

// A ShortText as its text.
inline std::string short_text(const void* address) {
    if (!address) return "<null>";
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(address);
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

// A string value as its text, checked against its length and count fields.
inline std::string string_value(const char* chars) {
    if (!chars) return "";
    const std::int32_t* header = reinterpret_cast<const std::int32_t*>(chars) - 2;
    std::size_t length = std::strlen(chars);
    if (header[1] != static_cast<std::int32_t>(length)) return "<bad length>";
    if (header[0] == 0 || header[0] < -1) return "<bad count>";
    return chars;
}

inline const char* ptr(const void* p) { return p ? "&" : "0"; }
