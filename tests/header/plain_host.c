/* A host of k_tolmar.h and nothing else, compiled as C and as C++ by several
 * compilers: every type, the KeyId helpers, the binder and, with
 * KTOLMAR_IMPORTS, the import prototypes. KT_WITH_WINDOWS_H binds with the
 * real GetProcAddress; otherwise with a lookup of the same shape. */
#include "k_tolmar.h"

#ifdef KT_WITH_WINDOWS_H
#include <windows.h>
typedef HMODULE KtModule;
#define KT_LOOKUP GetProcAddress
#else
typedef struct KtModuleTag *KtModule;
typedef intptr_t(KTOLMAR_API *KtFarProc)(void);
KtFarProc KTOLMAR_API kt_lookup(KtModule module, const char *name);
#define KT_LOOKUP kt_lookup
#endif

int kt_plain_host(KtModule module);

static int32_t g_area;

static void KTOLMAR_API add_key(int32_t user_data, KTOLMAR_KEYID key_id, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
    g_area += user_data + ktolmar_key_row(key_id) + ktolmar_key_column(key_id) + x + y + width * height;
}

int kt_plain_host(KtModule module) {
    KTOLMAR_ENTRIES driver;
    KTOLMAR_KEY_CALLBACK callback = add_key;
    int32_t zero = -1, double_zero = -1;
    if (!KTOLMAR_BIND_ENTRIES(&driver, module, KT_LOOKUP)) return 0;
    driver.GetKeys(callback, 1);
    if (driver.FixedZeros(&zero, &double_zero) && driver.CanMakeALT()) {
        if (driver.InitDevice(0, 0) || driver.Init(0)) {
            driver.SetVirtualCode(0, ktolmar_key_id(7, 0), 0, 0, 0, 0x60000030u);
            driver.SetMode(0, 1);
        }
    }
#ifdef KTOLMAR_IMPORTS
    GetKeys(callback, 2);
    if (FixedZeros(&zero, &double_zero) && CanMakeALT() && (InitDevice(0, 0) || Init(0))) {
        SetVirtualCode(0, zero, 0, 0, 0, 0);
        SetMode(0, KTOLMAR_ORD_SET_MODE);
    }
#endif
    return g_area != 0 && zero != double_zero;
}
