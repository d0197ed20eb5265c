// The opening's limit DLL: the first Init's calls, made in the driver's order
// with nothing around them (see opening_limit.h).
#include "opening_limit.h"

#include <cstring>
#include <string_view>

#include "common/abi.h"
#include "common/library_search.h"
#include "common/short_text.h"

namespace {

using namespace kt;

// The constant shift-key set: 0x1D, 0x2A, 0x38 and 0xE0.
const std::uint8_t kShiftKeys[32] = {0, 0, 0, 0x20, 0, 0x04, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0,    0, 0,    0, 0,    0, 0, 0, 0, 1, 0, 0, 0};

void KT_REGCALL unused_routine(std::uint32_t, std::uint32_t) {}

DirectSession g_session;

// Looks up an entry list's names in list order, as the driver's binder does.
#define KT_BENCH_LOOKUP_(name, ...) \
    e.name = reinterpret_cast<decltype(e.name)>(reinterpret_cast<void*>(GetProcAddress(module, #name)));

}  // namespace

extern "C" {

// The registry's load by the library search rule and its entry lookups; per library its registration, its
// record and its entry lookups; the generator's Open, 31 AddKey and the zero
// key's SetVirtualCode; the module's own file name (VirtualQuery, GetVersion,
// GetModuleFileNameA) and the provider's GetParamValue; the port's
// SetupKeyEvent and SetupShiftKeys.
__declspec(dllexport) const DirectSession* BenchOpenDirectly(std::uint32_t open_param,
                                                              const std::int32_t (*added)[2]) {
    DirectSession& s = g_session;
    s = DirectSession{};
    s.registry = reinterpret_cast<HMODULE>(
        library_search::load(library_search::own_module(), registry_client::kRegistryFileName));
    {
        HMODULE module = s.registry;
        auto& e = s.reg;
        using namespace registry_client;
        KT_MODREG_ENTRIES(KT_BENCH_LOOKUP_)
    }
    auto acquire = [&](const char* name, const char* description) -> HMODULE {
        ShortText text(description);
        std::int32_t index;
        if (s.reg.RegisterDLLs(name, 0, 0xFFFE, text.data(), 0, &index, 0) <= 0) return nullptr;
        const LibraryRecord* info = s.reg.GetDLLInfo(index);
        return info ? reinterpret_cast<HMODULE>(info->module) : nullptr;
    };

    s.generator = acquire(key_generator::kFileName, key_generator::kDescription);
    {
        HMODULE module = s.generator;
        auto& e = s.gen;
        using namespace key_generator;
        KT_KEYSYNTH_ENTRIES(KT_BENCH_LOOKUP_)
    }
    s.handle = s.gen.Open(open_param);
    for (int i = 0; i < 31; ++i) s.gen.AddKey(s.handle, added[i][0], added[i][1]);
    s.gen.SetVirtualCode(s.handle, 0x0700, 0, 0, 0, 0x60000030);

    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(reinterpret_cast<const void*>(&BenchOpenDirectly), &info, sizeof info);
    GetVersion();
    char path[ShortText::kMaxLength + 1];
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), path, ShortText::kMaxLength);
    std::string_view full(path, n);
    std::size_t slash = full.rfind('\\');
    ShortText self_name(slash == std::string_view::npos ? full : full.substr(slash + 1));

    s.provider = acquire(driver_parameters::kFileName, driver_parameters::kDescription);
    driver_parameters::ProviderEntries p{};
    {
        HMODULE module = s.provider;
        auto& e = p;
        using namespace driver_parameters;
        KT_DRVCONF_ENTRIES(KT_BENCH_LOOKUP_)
    }
    ShortText name_copy = self_name;
    ShortText value;
    std::int32_t aux = 0;
    char port_name[ShortText::kMaxLength + 1] = "KEYLINE.DLL";
    if (p.GetParamValue(name_copy.data(), 0, -1, &aux, value.data(), ShortText::kMaxLength)) {
        std::string_view v = value.view();
        std::memcpy(port_name, v.data(), v.size());
        port_name[v.size()] = '\0';
    }

    s.port = acquire(port_name, keyboard_port::kDescription);
    {
        HMODULE module = s.port;
        auto& e = s.port_entries;
        using namespace keyboard_port;
        KT_KEYLINE_ENTRIES(KT_BENCH_LOOKUP_)
    }
    s.routine = unused_routine;
    s.port_entries.SetupKeyEvent(unused_routine);
    s.port_entries.SetupShiftKeys(reinterpret_cast<const keyboard_port::ShiftKeySet*>(kShiftKeys));
    return &s;
}

// What the driver's unload does after an opening, in its order.
__declspec(dllexport) void BenchReleaseDirectly(const DirectSession* s) {
    s->port_entries.ResetKeyEvent();
    s->gen.Close(s->handle);
    s->reg.UnRegisterDLL(reinterpret_cast<std::uintptr_t>(s->provider));
    s->reg.UnRegisterDLL(reinterpret_cast<std::uintptr_t>(s->generator));
    s->reg.UnRegisterDLL(reinterpret_cast<std::uintptr_t>(s->port));
    FreeLibrary(s->registry);
}

}  // extern "C"
