// Driver parameters binding: requests to DRVCONF.DLL keyed by the driver's file name and a device value.
#pragma once

#include <cstdint>

#include "common/abi.h"
#include "common/late_binding.h"
#include "common/short_text.h"

namespace kt::driver_parameters {

inline constexpr const char* kFileName = "DRVCONF.DLL";
inline constexpr const char* kDescription = "Driver parameters provider";

// GetParamValue(driver name, device, -1, aux, value buffer, capacity): stdcall,
// the driver name's address nearest the return address; a Boolean in the low byte.
using GetParamValueFn = Bool8(KT_STDCALL*)(const std::uint8_t* driver_name, std::uint32_t device_param,
                                           std::int32_t minus_one, std::int32_t* aux, std::uint8_t* value_buffer,
                                           std::uint32_t capacity);

#define KT_DRVCONF_ENTRIES(X) \
    X(Init, NeverCalledFn)    \
    X(GetParamValue, GetParamValueFn)
KT_ENTRY_TABLE(ProviderEntries, KT_DRVCONF_ENTRIES);

// The provider's answer; False without a call, and the buffer untouched, when
// the provider or its GetParamValue is not there.
bool query(const ShortText& driver_name, std::uint32_t device_param, std::uint8_t* value_buffer,
           std::uint32_t capacity, std::int32_t* aux);
// query() keyed by the driver's own file name.
bool lookup(std::uint32_t device_param, std::uint8_t* value_buffer, std::uint32_t capacity, std::int32_t* aux);

void initialize();
void finalize();

}  // namespace kt::driver_parameters
