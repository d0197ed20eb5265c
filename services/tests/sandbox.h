// Tests of the reference libraries: a fresh folder with copies of the libraries and their settings.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakectl.h"
#include "temp_folder.h"

namespace svc_test {

// A temporary folder holding copies of the libraries; loads them by full
// path, so each sandbox gets fresh library state, and frees them at the end.
class Sandbox {
public:
    Sandbox() : dir_(kt_test::fresh_folder("kt_svc")) {}
    ~Sandbox() {
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) FreeLibrary(*it);
        kt_test::remove_folder(dir_);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& file) const { return dir_ + file; }

    void write(const std::string& file, const std::string& text) const {
        std::ofstream(path(file), std::ios::binary) << text;
    }
    std::string read(const std::string& file) const {
        std::ifstream in(path(file), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Copies the library in and loads it.
    HMODULE load(const std::string& file) {
        std::string source = std::string(KT_SERVICES_PATH) + "\\" + file;
        EXPECT_TRUE(CopyFileA(source.c_str(), path(file).c_str(), FALSE)) << source;
        HMODULE m = LoadLibraryA(path(file).c_str());
        EXPECT_NE(m, nullptr) << file << ": error " << GetLastError();
        if (m) modules_.push_back(m);
        return m;
    }

private:
    std::string dir_;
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
