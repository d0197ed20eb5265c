// Loads a library by path and prints what the platform answered.
//   load_probe DLL [occupy-base]
// occupy-base: first takes the memory at the library's preferred image base
// (read from its file), so that the loader must place it elsewhere; then the
// probe says where it went and prints what GetKeys reports, one key a line.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "crash_exit.h"
#include "k_tolmar.h"

namespace {

bool preferred_range(const char* path, DWORD* base, DWORD* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    static unsigned char head[4096];
    DWORD got = 0;
    BOOL ok = ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    if (!ok || got < sizeof(IMAGE_DOS_HEADER)) return false;
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head);
    if (dos->e_lfanew < 0 || static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > got) return false;
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(head + dos->e_lfanew);
    *base = nt->OptionalHeader.ImageBase;
    *size = nt->OptionalHeader.SizeOfImage;
    return true;
}

void KTOLMAR_API print_key(int32_t, KTOLMAR_KEYID key_id, int32_t x, int32_t y, int32_t width, int32_t height) {
    std::printf("key %d %d %d %d %d\n", static_cast<int>(key_id), static_cast<int>(x), static_cast<int>(y),
                static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

int main(int argc, char** argv) {
    kt_exit_nonzero_on_crash();
    bool occupy = argc == 3 && std::strcmp(argv[2], "occupy-base") == 0;
    if (argc != 2 && !occupy) return 2;
    DWORD base = 0, size = 0;
    if (occupy) {
        if (!preferred_range(argv[1], &base, &size)) {
            std::printf("cannot read the image headers: %lu\n", GetLastError());
            return 1;
        }
        void* taken = VirtualAlloc(reinterpret_cast<void*>(base), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (taken != reinterpret_cast<void*>(base)) {
            std::printf("cannot take the preferred base: %lu\n", GetLastError());
            return 1;
        }
        std::printf("preferred base taken\n");
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        std::printf("LoadLibraryA failed: %lu\n", GetLastError());
        return 0;
    }
    std::printf("loaded\n");
    if (occupy) {
        std::printf(reinterpret_cast<DWORD>(module) == base ? "at the preferred base\n" : "elsewhere\n");
        auto get_keys = reinterpret_cast<KTOLMAR_GET_KEYS>(reinterpret_cast<void*>(GetProcAddress(module, "GetKeys")));
        if (!get_keys) {
            std::printf("no GetKeys\n");
            return 1;
        }
        get_keys(print_key, 0);
    }
    std::fflush(stdout);
    return 0;
}
