// kbdhost, the demo host: the loaded driver and the siblings the host holds, each
// freed by its owner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_paths.h"
#include "k_tolmar.h"

namespace kbdhost {

extern const char* const kDefaultDriver;  // looked for beside kbdhost unless --driver names another

// An export in its own type; null when the module lacks it.
template <typename T>
T entry(HMODULE module, const char* name) {
    return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Why a DLL that exists does not load: the system's reason, and for a missing
// module which of its imports is in neither its folder nor the system folder.
std::string load_failure(const std::string& path, DWORD code);

// One loaded module, freed when its owner goes.
class Module {
public:
    Module() = default;
    explicit Module(HMODULE module) : module_(module) {}
    ~Module() { reset(); }
    Module(Module&& other) noexcept : module_(other.release()) {}
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    HMODULE release();
    void reset();  // FreeLibrary, once

private:
    HMODULE module_ = nullptr;
};

// The driver, loaded from its full path and bound with the header's binder.
// Its destructor unloads it (which closes a session: the port's ResetKeyEvent,
// then the generator's Close), and only then lets the siblings go that the
// host holds, so that what a sibling kept can still be read after the unload.
class Driver {
public:
    Driver() : calls() {}
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // False with problem set when the file is absent, does not load, or is no keyboard driver.
    bool load(const std::string& path);
    void unload();  // the driver only; the held siblings stay
    bool loaded() const { return static_cast<bool>(module_); }
    HMODULE module() const { return module_.get(); }

    // Its file name, under which the driver itself asks the provider (only the backslash separates).
    std::string name() const { return path.substr(path.find_last_of('\\') + 1); }

    // A sibling, found as the driver finds it (beside the driver first) and held
    // until this owner goes; null with the thread's last error when it does not load.
    HMODULE hold(const std::string& file);

    KTOLMAR_ENTRIES calls;  // the seven exports, typed
    std::string path;       // the file loaded, or the one tried
    std::string folder;     // its folder: where its siblings are looked for first
    std::string problem;    // why load failed: what is missing, the system's reason

private:
    Module module_;
    std::vector<Module> held_;
};

// What a provider answers for this driver and device: true and the value, or false.
bool ask_provider(HMODULE provider, const std::string& driver, std::uint32_t device, std::string& value);

}  // namespace kbdhost
