// Load and unload order of the driver's modules.
#include "driver/modules.h"

#include "bindings/driver_parameters.h"
#include "bindings/key_generator.h"
#include "bindings/keyboard_port.h"
#include "bindings/registry_client.h"
#include "common/platform.h"
#include "driver/session.h"
#include "error_reporting/error_reporting.h"

namespace kt::modules {

// The order of this table is the order of initialisation; finalisation runs
// it backwards: the session closes first, then the provider, the generator and
// the port are released through the registry client, which frees the registry
// last. No module loads a sibling library at load time.
void attach(std::uintptr_t instance) {
    platform().instance = instance;
    error_reporting::initialize();    // GetErrorInfoSize; ContextLinkCount
    registry_client::initialize();
    keyboard_port::initialize();      // PortLibraryName := "KEYLINE.DLL"
    key_generator::initialize();
    driver_parameters::initialize();
    session::initialize();
}

void detach(bool process_exiting) {
    if (process_exiting) return;  // the process's end releases everything
    session::finalize();
    driver_parameters::finalize();
    key_generator::finalize();
    keyboard_port::finalize();
    registry_client::finalize();
}

}  // namespace kt::modules
