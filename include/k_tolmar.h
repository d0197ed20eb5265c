/* k_tolmar.h: the host's view of k_tolmar.dll, the driver of the 31-key
 * programmable POS keyboard (8 x 4 matrix).
 *
 * Every export is stdcall, found by ordinal or by its undecorated name with
 * GetProcAddress. A Boolean comes back as one byte, 0 for False.
 *
 * Calling order: GetKeys, FixedZeros and CanMakeALT at any time;
 * SetVirtualCode and SetMode after an Init or InitDevice; Init and InitDevice
 * never overlapped. Unloading the library closes the session.
 */
#ifndef K_TOLMAR_H
#define K_TOLMAR_H

#include <stdint.h>

#if defined(__GNUC__)
#define KTOLMAR_API __attribute__((stdcall))
#else
#define KTOLMAR_API __stdcall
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

/* For a host that links the import library (lib/libk_tolmar.a) instead of
 * calling GetProcAddress: define KTOLMAR_IMPORTS before including this header. */
#ifdef KTOLMAR_IMPORTS
__declspec(dllimport) void KTOLMAR_API GetKeys(KTOLMAR_KEY_CALLBACK callback, int32_t user_data);
__declspec(dllimport) uint8_t KTOLMAR_API FixedZeros(int32_t *zero_key_id, int32_t *double_zero_key_id);
__declspec(dllimport) uint8_t KTOLMAR_API CanMakeALT(void);
__declspec(dllimport) uint8_t KTOLMAR_API Init(uint32_t open_param);
__declspec(dllimport) uint8_t KTOLMAR_API InitDevice(uint32_t device_param, uint32_t open_param);
__declspec(dllimport) void KTOLMAR_API SetVirtualCode(uint32_t ignored, KTOLMAR_KEYID key_id, uint32_t value1,
                                                      uint32_t b1, uint32_t b2, uint32_t value2);
__declspec(dllimport) void KTOLMAR_API SetMode(uint32_t ignored, uint32_t mode);
#endif

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "k_tolmar_errors.h"
#endif

#endif
