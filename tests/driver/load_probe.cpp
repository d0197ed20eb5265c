// Loads a library by path and prints what the platform answered.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) std::printf("LoadLibraryA failed: %lu\n", GetLastError());
    else std::printf("loaded\n");
    return 0;
}
