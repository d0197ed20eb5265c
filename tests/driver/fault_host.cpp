// A host that runs the driver's whole life once, for the fault matrix; prints what it saw.
//   fault_host <scenario folder> [knob=value ...]
// Knobs: registry_result, null_record, unregister_result, provider_answer, provider_value,
// generator_handle, error_flags (the error service's record), events (key events to relay),
// through=qsort (Init and InitDevice are called from a qsort callback: the
// handler sits above a frame of the system's C library, which has no unwind
// information for this runtime).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "crash_exit.h"
#include "fakectl.h"
#include "k_tolmar.h"
#include "k_tolmar_errors.h"

namespace {

void say(const std::string& line) { fake_record(("host." + line).c_str()); }

bool g_through_qsort = false;

struct Opening {
    KTOLMAR_INIT_DEVICE init_device;
    KTOLMAR_INIT init;
    std::uint32_t a, b;
    std::uint8_t result;
} g_opening;

int __cdecl open_from_callback(const void*, const void*) {
    g_opening.result = g_opening.init_device ? g_opening.init_device(g_opening.a, g_opening.b) : g_opening.init(g_opening.a);
    return 0;
}

std::uint8_t open(KTOLMAR_INIT_DEVICE init_device, KTOLMAR_INIT init, std::uint32_t a, std::uint32_t b) {
    if (!g_through_qsort) return init_device ? init_device(a, b) : init(a);
    g_opening = {init_device, init, a, b, 0xEE};
    int pair[2] = {1, 2};
    std::qsort(pair, 2, sizeof pair[0], open_from_callback);  // one comparison
    return g_opening.result;
}

std::uint8_t guarded(const char* what, KTOLMAR_INIT_DEVICE init_device, KTOLMAR_INIT init, std::uint32_t a,
                     std::uint32_t b) {
    std::uint8_t r = 0;
    try {
        r = open(init_device, init, a, b);
        say(std::string(what) + "=" + std::to_string(r));
    } catch (ktolmar::ProcessErrorException& e) {
        say(std::string(what) + " raised " + std::to_string(e.Code) + ":" + e.message());
    }
    // What the host's scope guards see afterwards: no exception in flight,
    // also where the driver raised and nothing caught it.
    say(std::string(what) + " uncaught_exceptions=" + std::to_string(std::uncaught_exceptions()));
    return r;
}

void WINAPI count_key(std::int32_t user_data, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    ++*reinterpret_cast<int*>(static_cast<std::uintptr_t>(user_data));
}

}  // namespace

int main(int argc, char** argv) {
    kt_exit_nonzero_on_crash();
    if (argc < 2) return 2;
    FakeKnobs* knobs = fake_knobs();
    knobs->error_code = 3601;
    std::strcpy(knobs->error_message, "port missing");
    int events = 3;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::string key = arg.substr(0, arg.find('=')), value = arg.substr(arg.find('=') + 1);
        long number = std::strtol(value.c_str(), nullptr, 0);
        if (key == "registry_result") knobs->registry_result = number;
        else if (key == "null_record") knobs->registry_null_record = number;
        else if (key == "unregister_result") knobs->unregister_result = number;
        else if (key == "provider_answer") knobs->provider_answer = number;
        else if (key == "provider_value") std::snprintf(knobs->provider_value, sizeof knobs->provider_value, "%s", value.c_str());
        else if (key == "provider_value_length") knobs->provider_value[std::string(number, 'P').copy(knobs->provider_value, 255)] = 0;
        else if (key == "generator_handle") knobs->generator_handle = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
        else if (key == "error_flags") knobs->error_flags = number;
        else if (key == "events") events = number;
        else if (key == "through") g_through_qsort = value == "qsort";
        else return 4;
    }
    SetDllDirectoryA(argv[1]);
    HMODULE driver = LoadLibraryA(KT_DRIVER_PATH);
    if (!driver) {
        say("load failed " + std::to_string(GetLastError()));
        return 0;
    }
    KTOLMAR_ENTRIES entries;
    if (!KTOLMAR_BIND_ENTRIES(&entries, driver, GetProcAddress)) {
        say("exports not bound");
        return 5;
    }
    int keys = 0;
    entries.GetKeys(count_key, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&keys)));
    say("keys=" + std::to_string(keys));
    guarded("Init", nullptr, entries.Init, 1, 0);
    guarded("InitDevice", entries.InitDevice, nullptr, 5, 2);
    if (std::uint32_t routine = knobs->key_event_routine) {
        for (int i = 0; i < events; ++i)
            fake_call_regs(reinterpret_cast<void*>(routine), 0x4F00 + i, 0x80 | i, 0, nullptr, 0, nullptr);
    }
    entries.SetVirtualCode(0, 0x0703, 1, 2, 3, 4);
    entries.SetMode(0, 9);
    say("unload");
    FreeLibrary(driver);
    std::string loaded;
    for (const char* file : {"MODREG.DLL", "KEYLINE.DLL", "KEYSYNTH.DLL", "DRVCONF.DLL", "OTHERPORT.DLL", "k_tolmar.dll"})
        if (GetModuleHandleA(file)) loaded += std::string(" ") + file;
    say("still loaded:" + loaded);
    return 0;
}
