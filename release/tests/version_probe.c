/* Reads the version resource of every DLL and EXE in a folder with GetFileVersionInfoA and
 * VerQueryValueA and compares it with the build's:
 *   version_probe FOLDER VERSION PRODUCT [SKIP.DLL...]
 * Every file must carry the fixed file and product version VERSION (as a.b.c.0), the
 * strings FileVersion and ProductVersion VERSION, ProductName PRODUCT, OriginalFilename
 * its own file name and a FileDescription. The files named as SKIP are left out
 * (the GCC runtime, which is not this build's). One line per file, "ok" or what differs;
 * exit 0 when all agree and at least one file was read. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int failures;

static void fail(const char *file, const char *what) {
    printf("%s: %s\n", file, what);
    ++failures;
}

static const char *string_value(const void *info, const char *name) {
    char key[96];
    char *value = NULL;
    UINT size = 0;
    snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
    if (!VerQueryValueA(info, key, (void **)&value, &size) || !value || size == 0) return NULL;
    return value;
}

static void check(const char *folder, const char *name, const char *version, const char *product) {
    char path[MAX_PATH * 2];
    snprintf(path, sizeof path, "%s\\%s", folder, name);
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) {
        fail(name, "no version resource (GetFileVersionInfoSizeA answers 0)");
        return;
    }
    void *info = HeapAlloc(GetProcessHeap(), 0, size);
    if (!info || !GetFileVersionInfoA(path, 0, size, info)) {
        fail(name, "GetFileVersionInfoA failed");
        return;
    }
    unsigned a = 0, b = 0, c = 0;
    sscanf(version, "%u.%u.%u", &a, &b, &c);
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT fixed_size = 0;
    int before = failures;
    if (!VerQueryValueA(info, "\\", (void **)&fixed, &fixed_size) || fixed_size < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BD)
        fail(name, "no fixed file information");
    else if (fixed->dwFileVersionMS != MAKELONG(b, a) || fixed->dwFileVersionLS != MAKELONG(0, c) ||
             fixed->dwProductVersionMS != MAKELONG(b, a) || fixed->dwProductVersionLS != MAKELONG(0, c))
        fail(name, "fixed file or product version differs from the build's");
    static const char *const same_as_version[] = {"FileVersion", "ProductVersion"};
    for (int i = 0; i < 2; ++i) {
        const char *value = string_value(info, same_as_version[i]);
        if (!value || strcmp(value, version) != 0) fail(name, same_as_version[i]);
    }
    const char *value = string_value(info, "ProductName");
    if (!value || strcmp(value, product) != 0) fail(name, "ProductName");
    value = string_value(info, "OriginalFilename");
    if (!value || strcmp(value, name) != 0) fail(name, "OriginalFilename is not the file's name");
    value = string_value(info, "FileDescription");
    if (!value || !*value) fail(name, "no FileDescription");
    if (failures == before) printf("%s: ok (%s, %s)\n", name, version, string_value(info, "FileDescription"));
    HeapFree(GetProcessHeap(), 0, info);
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: version_probe FOLDER VERSION PRODUCT [SKIP.DLL...]\n");
        return 2;
    }
    const char *patterns[] = {"*.dll", "*.exe"};
    int read = 0;
    for (int p = 0; p < 2; ++p) {
        char pattern[MAX_PATH * 2];
        snprintf(pattern, sizeof pattern, "%s\\%s", argv[1], patterns[p]);
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            int skip = 0;
            for (int i = 4; i < argc; ++i) skip |= _stricmp(found.cFileName, argv[i]) == 0;
            if (skip) continue;
            check(argv[1], found.cFileName, argv[2], argv[3]);
            ++read;
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    if (read == 0) fail(argv[1], "no DLL or EXE in this folder");
    return failures ? 1 : 0;
}
