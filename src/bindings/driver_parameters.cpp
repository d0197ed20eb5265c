// Driver parameters binding.
#include "bindings/driver_parameters.h"

#include "bindings/module_name.h"
#include "bindings/registry_client.h"

namespace kt::driver_parameters {
namespace {
constexpr std::int32_t kAnyIndex = -1;
LateBoundLibrary<ProviderEntries> g_library{registry_client::kSource};
}  // namespace

bool query(const ShortText& driver_name, std::uint32_t device_param, std::uint8_t* value_buffer,
           std::uint32_t capacity, std::int32_t* aux) {
    g_library.ensure(kFileName, kDescription);
    if (!g_library.entries.GetParamValue) return false;
    ShortText name = driver_name;  // the provider sees a copy held for the call
    return g_library.entries.GetParamValue(name.data(), device_param, kAnyIndex, aux, value_buffer, capacity) != 0;
}

bool lookup(std::uint32_t device_param, std::uint8_t* value_buffer, std::uint32_t capacity, std::int32_t* aux) {
    ShortText name = module_self_name();  // worked out before the provider is acquired
    return query(name, device_param, value_buffer, capacity, aux);
}

void initialize() { g_library.reset(); }
void finalize() { g_library.release(); }

}  // namespace kt::driver_parameters
