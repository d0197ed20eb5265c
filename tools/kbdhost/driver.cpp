// kbdhost, the demo host: the driver's owner and the modules the host holds.
#include "driver.h"

#include <algorithm>
#include <cstring>

#include "common/abi.h"
#include "common/library_search.h"
#include "common/sibling_interfaces.h"
#include "crash_report.h"
#include "output.h"
#include "paths.h"
#include "pe_imports.h"

namespace kbdhost {

const char* const kDefaultDriver = "k_tolmar.dll";

std::string load_failure(const std::string& path, DWORD code) {
    std::string why = system_error(code, path.substr(folder_of(path).size()));
    std::string kind = foreign_kind(path);
    if (!kind.empty()) return why + ": it is " + kind;
    if (code != ERROR_MOD_NOT_FOUND) return why;
    const std::string system = system_folder();
    std::string missing;
    // An import already loaded (the runtime this host uses too) is taken from memory.
    for (const std::string& name : imported_libraries(path))
        if (!GetModuleHandleA(name.c_str()) && !file_exists(folder_of(path) + name) && !file_exists(system + name))
            missing += (missing.empty() ? "" : ", ") + name;
    if (!missing.empty())
        why += format("; it imports %s, in neither %s nor %s", missing.c_str(), folder_of(path).c_str(), system.c_str());
    return why;
}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        reset();
        module_ = other.release();
    }
    return *this;
}

HMODULE Module::release() {
    HMODULE m = module_;
    module_ = nullptr;
    return m;
}

void Module::reset() {
    if (module_) FreeLibrary(release());
}

Driver::~Driver() {
    unload();
    CallUnderWay call("the release of the sibling libraries the host held");
    held_.clear();
}

// The driver by its full path in wide characters, and FAULTS32.DLL and the
// runtime it imports from the driver's folder, the application's and the
// system folder alone, as the README tells hosts: never from the current
// folder or PATH (main() has set the process's default search folders).
bool Driver::load(const std::string& file) {
    path = file;
    folder = folder_of(path);
    if (!file_exists(path)) {
        problem = format("%s does not exist", path.c_str());
        return false;
    }
    {
        CallUnderWay call("the driver's load");
        const std::wstring wide = kt_service::wide_path(path);
        module_ = Module(LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
        if (!module_ && GetLastError() == ERROR_INVALID_PARAMETER)  // a kernel without the search flags
            module_ = Module(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    }
    if (!module_) {
        DWORD code = GetLastError();
        problem = format("%s does not load: %s", path.c_str(), load_failure(path, code).c_str());
        return false;
    }
    path = module_path(module_.get());
    folder = folder_of(path);
    HMODULE module = module_.get();
    if (KTOLMAR_BIND_ENTRIES(&calls, module, GetProcAddress)) return true;
    problem = format("%s does not export SetMode, SetVirtualCode, InitDevice, Init, CanMakeALT, FixedZeros and "
                     "GetKeys at ordinals 1 to 7: not a keyboard driver",
                     path.c_str());
    unload();
    return false;
}

void Driver::unload() {
    CallUnderWay call("the driver's unload (the port's ResetKeyEvent, then the generator's Close)");
    module_.reset();
    calls = KTOLMAR_ENTRIES();
}

HMODULE Driver::hold(const std::string& file) {
    CallUnderWay call("the load of a sibling library");
    HMODULE m = reinterpret_cast<HMODULE>(kt::library_search::load_beside(kt_service::wide_path(folder), file.c_str()));
    if (m) held_.emplace_back(m);
    return m;
}

bool ask_provider(HMODULE provider, const std::string& driver, std::uint32_t device, std::string& value) {
    auto get = entry<kt::siblings::provider::GetParamValueFn>(provider, "GetParamValue");
    if (!get) return false;
    std::uint8_t name[256], buffer[256] = {0};
    name[0] = static_cast<std::uint8_t>(std::min<std::size_t>(driver.size(), 255));
    std::memcpy(name + 1, driver.data(), name[0]);
    std::int32_t aux = 0;
    CallUnderWay call("the provider's GetParamValue");
    if (get(name, device, -1, &aux, buffer, 255) == 0) return false;
    value.assign(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
    return true;
}

}  // namespace kbdhost
