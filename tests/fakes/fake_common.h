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

// A module handle as its file name, so that log lines do not depend on load addresses.
inline std::string module_name(std::uintptr_t module) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(module), path, sizeof path);
    if (module == 0 || n == 0) return "?" + std::to_string(module);
    std::string full(path, n);
    return full.substr(full.find_last_of('\\') + 1);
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
