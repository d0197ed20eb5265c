// The driver's modules, initialised at load and finalised at unload in one fixed order.
#pragma once

#include <cstdint>

namespace kt::modules {

void attach(std::uintptr_t instance);
// process_exiting: the process ends without unloading the library; the
// siblings have had their own detach already, so none of them is called.
void detach(bool process_exiting);

}  // namespace kt::modules
