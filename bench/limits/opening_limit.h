// The opening's limit: the first Init's calls made directly, from a DLL of their
// own so that the benchmark can time them in a freshly loaded image, as the
// driver's first Init runs.
#pragma once

#include <windows.h>

#include <cstdint>

#include "bindings/driver_parameters.h"
#include "bindings/key_generator.h"
#include "bindings/keyboard_port.h"
#include "bindings/registry_client.h"

// What the opening leaves held, for the release that the unload would make.
struct DirectSession {
    HMODULE registry, generator, provider, port;
    kt::registry_client::RegistryEntries reg;
    kt::key_generator::GeneratorEntries gen;
    kt::keyboard_port::PortEntries port_entries;
    kt::keyboard_port::KeyEventRoutine routine;  // what SetupKeyEvent was given
    std::uint32_t handle;
};

extern "C" {
// added: the scan code and KeyId of each AddKey the driver made, in its order.
using BenchOpenDirectlyFn = const DirectSession* (*)(std::uint32_t open_param, const std::int32_t (*added)[2]);
using BenchReleaseDirectlyFn = void (*)(const DirectSession* session);
}
