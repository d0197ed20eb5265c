// Driver parameters binding: requests to DRVCONF.DLL keyed by the driver's file name and a device value.
#pragma once

#include <cstdint>

#include "common/abi.h"
#include "common/late_binding.h"
#include "common/sibling_interfaces.h"
#include "common/short_text.h"

namespace kt::driver_parameters {

inline constexpr const char* kFileName = siblings::kDRVCONF.file_name;
inline constexpr const char* kDescription = siblings::kDRVCONF.description;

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
