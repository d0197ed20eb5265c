/* A host linked against a model driver's import library by name, with no C runtime:
 * it draws the keyboard (GetKeys), asks for the zero keys (FixedZeros) and CanMakeALT,
 * and writes one line: "keys=N zero=0xZZZZ double_zero=0xDDDD has_double_zero=B alt=A".
 * The same source is linked by lld-link against <model>.lib, by MinGW against
 * lib<model>.a and by a CMake project through the installed package. */
#define KTOLMAR_IMPORTS
#include <k_tolmar.h>

__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void KTOLMAR_API count_key(int32_t user_data, KTOLMAR_KEYID key_id, int32_t x, int32_t y, int32_t w,
                                  int32_t h) {
    (void)key_id, (void)x, (void)y, (void)w, (void)h;
    ++*(int32_t *)(intptr_t)user_data;
}

static char *put_text(char *out, const char *text) {
    while (*text) *out++ = *text++;
    return out;
}

static char *put_number(char *out, uint32_t value, unsigned base) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value);
    if (base == 16) {
        out = put_text(out, "0x");
        while (n < 4) digits[n++] = '0';
    }
    while (n) *out++ = digits[--n];
    return out;
}

void start(void) {
    int32_t keys = 0, zero = -1, double_zero = -1;
    GetKeys(count_key, (int32_t)(intptr_t)&keys);
    uint8_t has_double_zero = FixedZeros(&zero, &double_zero);
    uint8_t alt = CanMakeALT();
    char line[128], *p = line;
    p = put_text(p, "keys="), p = put_number(p, (uint32_t)keys, 10);
    p = put_text(p, " zero="), p = put_number(p, (uint32_t)zero, 16);
    p = put_text(p, " double_zero="), p = put_number(p, (uint32_t)double_zero, 16);
    p = put_text(p, " has_double_zero="), p = put_number(p, has_double_zero, 10);
    p = put_text(p, " alt="), p = put_number(p, alt, 10);
    *p++ = '\n';
    unsigned long written = 0;
    int ok = WriteFile(GetStdHandle((unsigned long)-11), line, (unsigned long)(p - line), &written, 0);
    ExitProcess(ok && written == (unsigned long)(p - line) ? 0 : 1);
}
