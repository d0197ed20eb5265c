// The seven exports, stdcall, by ordinal and undecorated name (k_tolmar.def).
#include "common/abi.h"
#include "driver/key_matrix.h"
#include "driver/session.h"

using kt::Bool8;

namespace {
using KeyCallback = void(KT_STDCALL*)(std::int32_t user_data, std::int32_t key_id, std::int32_t x, std::int32_t y,
                                      std::int32_t width, std::int32_t height);
}

extern "C" {

void KT_STDCALL GetKeys(KeyCallback callback, std::int32_t user_data) {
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

void KT_STDCALL SetVirtualCode(std::uint32_t, std::int32_t key_id, std::uint32_t value1, std::uint32_t byte1,
                               std::uint32_t byte2, std::uint32_t value2) {
    kt::session::set_virtual_code(key_id, value1, byte1, byte2, value2);
}

void KT_STDCALL SetMode(std::uint32_t, std::uint32_t mode) { kt::session::set_mode(mode); }

}  // extern "C"
