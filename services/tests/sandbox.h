// Tests of the reference libraries: a fresh folder with copies of the libraries and their settings.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fakectl.h"
#include "paths.h"
#include "settings.h"
#include "temp_folder.h"
#include "text_file.h"

namespace svc_test {

// A temporary folder holding copies of the libraries; loads them by full
// path, so each sandbox gets fresh library state, and frees them at the end.
// Paths are UTF-8 text and every file call takes them in wide characters, so
// the folder may lie below others of any length and names.
class Sandbox {
public:
    Sandbox() : Sandbox(std::vector<std::wstring>{}) {}
    // The folder below a fresh one, through folders of these names.
    explicit Sandbox(const std::vector<std::wstring>& below) : folders_{kt_test::fresh_folder("kt_svc")} {
        for (const std::wstring& name : below) {
            folders_.push_back(folders_.back() + kt_service::utf8_path(name) + "\\");
            EXPECT_TRUE(CreateDirectoryW(kt_service::wide_path(folders_.back()).c_str(), nullptr))
                << "a folder of " << folders_.back().size() << " bytes: error " << GetLastError();
        }
    }
    ~Sandbox() {
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) FreeLibrary(*it);
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) remove_folder(*it);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    const std::string& dir() const { return folders_.back(); }
    // The folders above dir(), the fresh one first.
    std::vector<std::string> above() const { return {folders_.begin(), folders_.end() - 1}; }
    std::string path(const std::string& file) const { return dir() + file; }

    void write(const std::string& file, const std::string& text) const { write_file(path(file), text); }
    std::string read(const std::string& file) const { return read_file(path(file)); }
    static void write_file(const std::string& path, const std::string& text) {
        std::FILE* f = kt_service::open_file(path, "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    static std::string read_file(const std::string& path) { return kt_service::read_text_file(path).text; }
    // Copies the library in and loads it.
    HMODULE load(const std::string& file) {
        std::string source = std::string(KT_SERVICES_PATH) + "\\" + file;
        EXPECT_TRUE(CopyFileW(kt_service::wide_path(source).c_str(), kt_service::wide_path(path(file)).c_str(), FALSE))
            << source;
        HMODULE m = LoadLibraryExW(kt_service::wide_path(path(file)).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        EXPECT_NE(m, nullptr) << file << ": error " << GetLastError();
        if (m) modules_.push_back(m);
        return m;
    }

private:
    static void remove_folder(const std::string& folder) {
        std::wstring wide = kt_service::wide_path(folder);
        kt_test::clear_folder(wide);
        RemoveDirectoryW(wide.c_str());
    }
    std::vector<std::string> folders_;
    std::vector<HMODULE> modules_;
};

inline const void* proc(HMODULE m, const char* name) {
    return reinterpret_cast<const void*>(GetProcAddress(m, name));
}

// Calls in the register convention; fails the test when the callee left the stack unbalanced.
inline std::uint32_t call_regs(const void* fn, std::uint32_t eax, std::uint32_t edx = 0, std::uint32_t ecx = 0,
                               std::vector<std::uint32_t> stack = {}) {
    std::int32_t shift = -1;
    std::uint32_t r = fake_call_regs(fn, eax, edx, ecx, stack.data(), static_cast<int>(stack.size()), &shift);
    EXPECT_EQ(shift, 0) << "the callee did not remove exactly the stacked words";
    return r;
}

inline std::uint32_t call_std(const void* fn, std::vector<std::uint32_t> args) {
    std::int32_t shift = -1;
    std::uint32_t r = fake_call_stdcall(fn, args.data(), static_cast<int>(args.size()), &shift);
    EXPECT_EQ(shift, 0) << "the callee did not remove its arguments";
    return r;
}

template <typename T>
std::uint32_t word(T* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// A ShortText in a 256-byte buffer.
struct Short {
    explicit Short(const std::string& s) {
        bytes[0] = static_cast<std::uint8_t>(s.size());
        std::memcpy(bytes + 1, s.data(), s.size());
    }
    std::uint8_t bytes[256] = {0};
};

}  // namespace svc_test
