/* k_tolmar.h: the host's view of k_tolmar.dll, the driver of the 31-key
 * programmable POS keyboard (8 x 4 matrix).
 *
 * Every export is stdcall, found by ordinal or by its undecorated name with
 * GetProcAddress. A Boolean comes back as one byte, 0 for False.
 *
 * Calling order: GetKeys, FixedZeros and CanMakeALT at any time;
 * SetVirtualCode and SetMode after an Init or InitDevice; Init and InitDevice
 * never overlapped. Unloading the library closes the session.
 *
 * Plain C99 or C++, for any compiler that targets 32-bit x86 Windows (GCC,
 * clang, MSVC and compatible ones); it needs no windows.h. The exceptions that
 * Init and InitDevice may raise are in k_tolmar_errors.h, for hosts built with
 * the driver's own toolchain only.
 */
#ifndef K_TOLMAR_H
#define K_TOLMAR_H

#include <stdint.h>

/* The one compiler-specific spelling: the stdcall convention. */
#if defined(_MSC_VER)
#define KTOLMAR_API __stdcall
#elif defined(__GNUC__)
#define KTOLMAR_API __attribute__((stdcall))
#else
#define KTOLMAR_API __stdcall
#endif

/* Conversions inside this header's inline code, spelled so that a C++ host's
 * stricter warnings (old-style casts, 0 as a null pointer) stay quiet. */
#ifdef __cplusplus
#define KTOLMAR_CAST_(type, value) reinterpret_cast<type>(value)
#define KTOLMAR_NULL_PROC_ KTOLMAR_PROC()
#else
#define KTOLMAR_CAST_(type, value) ((type)(value))
#define KTOLMAR_NULL_PROC_ ((KTOLMAR_PROC)0)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* KeyId: Row * 256 + Column of a key (row 7, column 3 is 0x0703). */
typedef int32_t KTOLMAR_KEYID;

static inline KTOLMAR_KEYID ktolmar_key_id(int32_t row, int32_t column) { return row * 256 + column; }
static inline int32_t ktolmar_key_row(KTOLMAR_KEYID id) { return id >> 8; }
static inline int32_t ktolmar_key_column(KTOLMAR_KEYID id) { return id & 0xFF; }

/* Called once per key, in the keyboard's table order, before GetKeys returns.
 * X grows to the right, Y with the row; one key pitch is 135 units. */
typedef void(KTOLMAR_API *KTOLMAR_KEY_CALLBACK)(int32_t user_data, KTOLMAR_KEYID key_id, int32_t x, int32_t y,
                                                 int32_t width, int32_t height);

/* Export ordinals. */
enum {
    KTOLMAR_ORD_SET_MODE = 1,
    KTOLMAR_ORD_SET_VIRTUAL_CODE = 2,
    KTOLMAR_ORD_INIT_DEVICE = 3,
    KTOLMAR_ORD_INIT = 4,
    KTOLMAR_ORD_CAN_MAKE_ALT = 5,
    KTOLMAR_ORD_FIXED_ZEROS = 6,
    KTOLMAR_ORD_GET_KEYS = 7
};

/* 7 GetKeys: reports every key with its rectangle; loads no other library. */
typedef void(KTOLMAR_API *KTOLMAR_GET_KEYS)(KTOLMAR_KEY_CALLBACK callback, int32_t user_data);
/* 6 FixedZeros: writes the zero key's and the double-zero key's KeyIds (-1 when
 * absent) on every call; True when the keyboard has a double-zero key. */
typedef uint8_t(KTOLMAR_API *KTOLMAR_FIXED_ZEROS)(int32_t *zero_key_id, int32_t *double_zero_key_id);
/* 5 CanMakeALT: always True. */
typedef uint8_t(KTOLMAR_API *KTOLMAR_CAN_MAKE_ALT)(void);
/* 4 Init: opens the driver session (once; later calls return the stored
 * result) and hands the shift keys to the keyboard port. True when the key
 * generator gave a session handle. May raise ProcessErrorException. */
typedef uint8_t(KTOLMAR_API *KTOLMAR_INIT)(uint32_t open_param);
/* 3 InitDevice: stores the device value (the key of the port library name in
 * the driver parameters), then does what Init does. */
typedef uint8_t(KTOLMAR_API *KTOLMAR_INIT_DEVICE)(uint32_t device_param, uint32_t open_param);
/* 2 SetVirtualCode: programs a key in the generator under the session's
 * handle; the first argument is ignored, b1 and b2 are 8-bit values in full
 * slots. */
typedef void(KTOLMAR_API *KTOLMAR_SET_VIRTUAL_CODE)(uint32_t ignored, KTOLMAR_KEYID key_id, uint32_t value1,
                                                     uint32_t b1, uint32_t b2, uint32_t value2);
/* 1 SetMode: passes a mode to the generator under the session's handle; the
 * first argument is ignored. */
typedef void(KTOLMAR_API *KTOLMAR_SET_MODE)(uint32_t ignored, uint32_t mode);

/* The seven exports bound at once, in ordinal order.
 *
 *     KTOLMAR_ENTRIES driver;
 *     HMODULE module = LoadLibraryA("C:\\POS\\k_tolmar.dll");
 *     if (!KTOLMAR_BIND_ENTRIES(&driver, module, GetProcAddress)) { ... not this driver ... }
 *     driver.GetKeys(draw_key, 0);
 *
 * KTOLMAR_BIND_ENTRIES(entries, module, lookup) looks up every export by its
 * ordinal through lookup(module, ordinal) and by its name through
 * lookup(module, name), and stores the typed address only when both give the
 * same one; otherwise that member is null. It evaluates to 1 when all seven
 * are bound and to 0 otherwise; with a null module it looks nothing up (a null
 * module would make GetProcAddress search the host executable). So a module
 * that is not this driver binds nothing, and no host writes a cast between
 * function types.
 *
 * lookup is GetProcAddress itself, or any function or callable of that shape:
 * (module, const char *name) -> a function pointer, where a name whose address
 * is below 0x10000 stands for an ordinal. module and lookup are evaluated more
 * than once: pass plain names.
 */
typedef struct KTOLMAR_ENTRIES {
    KTOLMAR_SET_MODE SetMode;                /* 1 */
    KTOLMAR_SET_VIRTUAL_CODE SetVirtualCode; /* 2 */
    KTOLMAR_INIT_DEVICE InitDevice;          /* 3 */
    KTOLMAR_INIT Init;                       /* 4 */
    KTOLMAR_CAN_MAKE_ALT CanMakeALT;         /* 5 */
    KTOLMAR_FIXED_ZEROS FixedZeros;          /* 6 */
    KTOLMAR_GET_KEYS GetKeys;                /* 7 */
} KTOLMAR_ENTRIES;

/* Any function's address on its way to its own type. */
typedef void (*KTOLMAR_PROC)(void);

/* One function pointer type to another through an integer: newer clang (19)
 * flags with -Wcast-function-type even casts to and from void (*)(void). */
#define KTOLMAR_FN_CAST_(type, fn) KTOLMAR_CAST_(type, KTOLMAR_CAST_(uintptr_t, (fn)))

#define KTOLMAR_BIND_ENTRIES(entries, module, lookup)                                   \
    ktolmar_bind_entries_((entries),                                                    \
                          KTOLMAR_FIND_(module, lookup, KTOLMAR_ORD_SET_MODE, "SetMode"), \
                          KTOLMAR_FIND_(module, lookup, KTOLMAR_ORD_SET_VIRTUAL_CODE,     \
                                        "SetVirtualCode"),                               \
                          KTOLMAR_FIND_(module, lookup, KTOLMAR_ORD_INIT_DEVICE, "InitDevice"), \
                          KTOLMAR_FIND_(module, lookup, KTOLMAR_ORD_INIT, "Init"),        \
                          KTOLMAR_FIND_(module, lookup, KTOLMAR_ORD_CAN_MAKE_ALT, "CanMakeALT"), \
                          KTOLMAR_FIND_(module, lookup, KTOLMAR_ORD_FIXED_ZEROS, "FixedZeros"), \
                          KTOLMAR_FIND_(module, lookup, KTOLMAR_ORD_GET_KEYS, "GetKeys"))

/* One export: by ordinal, confirmed by name. */
#define KTOLMAR_FIND_(module, lookup, ordinal, name)                                        \
    ((module) ? ktolmar_same_(                                                              \
                    KTOLMAR_FN_CAST_(KTOLMAR_PROC, (lookup)((module), ktolmar_ordinal_(ordinal))), \
                    KTOLMAR_FN_CAST_(KTOLMAR_PROC, (lookup)((module), (name))))                \
              : KTOLMAR_NULL_PROC_)

/* An ordinal in the place of a name, as GetProcAddress takes it. */
static inline const char *ktolmar_ordinal_(uintptr_t ordinal) {
    return KTOLMAR_CAST_(const char *, ordinal);
}

static inline KTOLMAR_PROC ktolmar_same_(KTOLMAR_PROC by_ordinal, KTOLMAR_PROC by_name) {
    return by_ordinal == by_name ? by_ordinal : KTOLMAR_NULL_PROC_;
}

static inline int ktolmar_bind_entries_(KTOLMAR_ENTRIES *entries, KTOLMAR_PROC set_mode, KTOLMAR_PROC set_virtual_code,
                                        KTOLMAR_PROC init_device, KTOLMAR_PROC init, KTOLMAR_PROC can_make_alt,
                                        KTOLMAR_PROC fixed_zeros, KTOLMAR_PROC get_keys) {
    entries->SetMode = KTOLMAR_FN_CAST_(KTOLMAR_SET_MODE, set_mode);
    entries->SetVirtualCode = KTOLMAR_FN_CAST_(KTOLMAR_SET_VIRTUAL_CODE, set_virtual_code);
    entries->InitDevice = KTOLMAR_FN_CAST_(KTOLMAR_INIT_DEVICE, init_device);
    entries->Init = KTOLMAR_FN_CAST_(KTOLMAR_INIT, init);
    entries->CanMakeALT = KTOLMAR_FN_CAST_(KTOLMAR_CAN_MAKE_ALT, can_make_alt);
    entries->FixedZeros = KTOLMAR_FN_CAST_(KTOLMAR_FIXED_ZEROS, fixed_zeros);
    entries->GetKeys = KTOLMAR_FN_CAST_(KTOLMAR_GET_KEYS, get_keys);
    return set_mode && set_virtual_code && init_device && init && can_make_alt && fixed_zeros && get_keys;
}

/* For a host that links the import library (lib/libk_tolmar.a) instead of
 * calling GetProcAddress: define KTOLMAR_IMPORTS before including this header. */
#ifdef KTOLMAR_IMPORTS
#define KTOLMAR_DLLIMPORT_ __declspec(dllimport)
KTOLMAR_DLLIMPORT_ void KTOLMAR_API GetKeys(KTOLMAR_KEY_CALLBACK callback, int32_t user_data);
KTOLMAR_DLLIMPORT_ uint8_t KTOLMAR_API FixedZeros(int32_t *zero_key_id, int32_t *double_zero_key_id);
KTOLMAR_DLLIMPORT_ uint8_t KTOLMAR_API CanMakeALT(void);
KTOLMAR_DLLIMPORT_ uint8_t KTOLMAR_API Init(uint32_t open_param);
KTOLMAR_DLLIMPORT_ uint8_t KTOLMAR_API InitDevice(uint32_t device_param, uint32_t open_param);
KTOLMAR_DLLIMPORT_ void KTOLMAR_API SetVirtualCode(uint32_t ignored, KTOLMAR_KEYID key_id, uint32_t value1,
                                                      uint32_t b1, uint32_t b2, uint32_t value2);
KTOLMAR_DLLIMPORT_ void KTOLMAR_API SetMode(uint32_t ignored, uint32_t mode);
#endif

#ifdef __cplusplus
}
#endif

#endif
