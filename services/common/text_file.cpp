// Reference sibling libraries: the one reader of a whole file from outside (settings, scripts), with the system's file calls.
#include "text_file.h"

#include <windows.h>

#include "paths.h"

namespace kt_service {
namespace {

TextFile refused(std::string reason) {
    TextFile file;
    file.status = TextFile::kRefused;
    file.reason = std::move(reason);
    return file;
}

// An owner for the open file, so that every return closes it.
struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

std::string system_text(std::uint32_t code, const std::string& subject) {
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    std::string words(text, n);
    // The system's texts name their subject as %1 ("Bad EXE format for %1"): put it in, or the words "the file".
    for (std::size_t at; (at = words.find("%1")) != std::string::npos;)
        words.replace(at, 2, subject.empty() ? "the file" : subject);
    if (words.empty()) words = "no text for this code";
    return "error " + std::to_string(code) + " (" + words + ")";
}

TextFile read_text_file(const std::string& path, std::size_t limit) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) return refused("not a path in UTF-8");
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        TextFile file = refused(system_text(code, path));
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) file.status = TextFile::kAbsent;
        return file;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refused("a folder, not a file");
    Handle f{CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return refused(system_text(GetLastError(), path));
    if (GetFileType(f.h) != FILE_TYPE_DISK) return refused("a device, not a file");
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes, the most read from one file";
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f.h, &size)) return refused(system_text(GetLastError(), path));
    if (static_cast<unsigned long long>(size.QuadPart) > limit) return refused(too_large);

    TextFile file;
    file.status = TextFile::kRead;
    file.text.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[16384];
    DWORD n = 0;
    // Never more than limit + 1 bytes: a file that grew since it was measured is still refused whole.
    while (file.text.size() <= limit) {
        if (!ReadFile(f.h, buffer, sizeof buffer, &n, nullptr))
            return refused(system_text(GetLastError(), path));
        if (n == 0) break;
        file.text.append(buffer, n);
    }
    if (file.text.size() > limit) return refused(too_large);
    return file;
}

Settings read_settings_file(const std::string& path, const std::string& file, const Schema& schema) {
    TextFile text = read_text_file(path);
    if (text.status == TextFile::kRead) return parse_settings(file, text.text, schema);
    Settings settings;
    settings.file = file;
    settings.schema = &schema;
    if (text.status == TextFile::kRefused)
        settings.problems.push_back({file, 0, text.reason + "; the library's defaults apply"});
    return settings;
}

}  // namespace kt_service
