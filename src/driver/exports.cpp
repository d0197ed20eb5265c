// The seven exports, stdcall, by ordinal and undecorated name (k_tolmar.def).
#include <type_traits>

#include "common/abi.h"
#include "driver/key_matrix.h"
#include "driver/session.h"
#include "k_tolmar.h"

using kt::Bool8;

extern "C" {

void KT_STDCALL GetKeys(KTOLMAR_KEY_CALLBACK callback, std::int32_t user_data) {
    for (const kt::PlacedKey& k : kt::kPlacedKeyMatrix) callback(user_data, k.key_id, k.x, k.y, k.width, k.height);
}

Bool8 KT_STDCALL FixedZeros(std::int32_t* zero_key_id, std::int32_t* double_zero_key_id) {
    return kt::fixed_zeros(zero_key_id, double_zero_key_id);
}

Bool8 KT_STDCALL CanMakeALT() { return 1; }

Bool8 KT_STDCALL Init(std::uint32_t open_param) { return kt::session::init(open_param); }

Bool8 KT_STDCALL InitDevice(std::uint32_t device_param, std::uint32_t open_param) {
    return kt::session::init_device(device_param, open_param);
}

void KT_STDCALL SetVirtualCode(std::uint32_t, KTOLMAR_KEYID key_id, std::uint32_t value1, std::uint32_t byte1,
                               std::uint32_t byte2, std::uint32_t value2) {
    kt::session::set_virtual_code(key_id, value1, byte1, byte2, value2);
}

void KT_STDCALL SetMode(std::uint32_t, std::uint32_t mode) { kt::session::set_mode(mode); }

}  // extern "C"

// Each export has exactly the type that hosts call it through: the calling
// convention, every parameter and the result. A change on either side stops
// the build here instead of corrupting a host's stack.
#define KT_EXPORT_HAS_HOST_TYPE(name, type) \
    static_assert(std::is_same<decltype(&name), type>::value, #name " differs from " #type " in k_tolmar.h")
KT_EXPORT_HAS_HOST_TYPE(SetMode, KTOLMAR_SET_MODE);
KT_EXPORT_HAS_HOST_TYPE(SetVirtualCode, KTOLMAR_SET_VIRTUAL_CODE);
KT_EXPORT_HAS_HOST_TYPE(InitDevice, KTOLMAR_INIT_DEVICE);
KT_EXPORT_HAS_HOST_TYPE(Init, KTOLMAR_INIT);
KT_EXPORT_HAS_HOST_TYPE(CanMakeALT, KTOLMAR_CAN_MAKE_ALT);
KT_EXPORT_HAS_HOST_TYPE(FixedZeros, KTOLMAR_FIXED_ZEROS);
KT_EXPORT_HAS_HOST_TYPE(GetKeys, KTOLMAR_GET_KEYS);
#undef KT_EXPORT_HAS_HOST_TYPE
// GetKeys calls the host's callback through the header's own type, so that
// type is pinned here to the convention hosts compile their callbacks with.
static_assert(std::is_same<KTOLMAR_KEY_CALLBACK, void(KT_STDCALL*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                                    std::int32_t, std::int32_t)>::value,
              "KTOLMAR_KEY_CALLBACK differs from stdcall with six 32-bit arguments in k_tolmar.h");
