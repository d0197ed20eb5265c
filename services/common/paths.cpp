// Reference sibling libraries: UTF-8 paths to and from the system's wide-character calls.
#include "paths.h"

#include <windows.h>

namespace kt_service {
namespace {

std::wstring to_wide(UINT code_page, DWORD flags, const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

}  // namespace

std::wstring wide_path(const std::string& path) { return to_wide(CP_UTF8, MB_ERR_INVALID_CHARS, path); }

std::string utf8_path(const std::wstring& path) {
    if (path.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string utf8_from_ansi(const std::string& text) { return utf8_path(to_wide(CP_ACP, 0, text)); }

bool ansi_from_utf8(const std::string& text, std::string& out) {
    std::wstring wide = wide_path(text);
    out.clear();
    if (wide.empty()) return text.empty();
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                        nullptr);
    return true;
}

std::FILE* open_file(const std::string& path, const char* mode) {
    std::wstring wide = wide_path(path);
    if (wide.empty()) return nullptr;
    return _wfopen(wide.c_str(), wide_path(mode).c_str());
}

}  // namespace kt_service
