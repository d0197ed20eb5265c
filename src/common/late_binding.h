// Late binding of a sibling library: acquire on first use, bind a fixed list of entry points, release once.
// The binder of every binding; it names none of them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kt {

using ModuleHandle = std::uintptr_t;

// The type of an entry point that is bound and never called: only its address is kept.
using NeverCalledFn = void (*)();

// GetProcAddress by exact name; null when the library does not export it.
void* lookup_entry(ModuleHandle module, const char* name);

// Where a binding's library comes from and goes back to (for the driver's
// bindings, the registry client). acquire answers 0 when the library cannot
// be had, with the thread's last error left for the caller.
struct LibrarySource {
    ModuleHandle (*acquire)(const char* file_name, std::string_view description);
    bool (*release)(ModuleHandle module);
};

// An entry list is written once, in common/sibling_interfaces.h, as
// X(Name, FunctionPointerType, Convention, StackBytes, ArgumentBytes, Role) rows:
//   KT_ENTRY_TABLE(GeneratorEntries, KT_KEYSYNTH_ENTRIES);
// gives a struct with one null-initialised member per entry, named as the
// entry point and typed as the list says (NeverCalledFn for one that is never
// called), and bind(module), which looks the names up in list order.
#define KT_ENTRY_TYPE_Needed(type) type
#define KT_ENTRY_TYPE_Optional(type) type
#define KT_ENTRY_TYPE_NeverCalled(type) ::kt::NeverCalledFn
#define KT_ENTRY_MEMBER_(name, type, conv, stack, args, role) KT_ENTRY_TYPE_##role(type) name = nullptr;
#define KT_ENTRY_LOOKUP_(name, type, conv, stack, args, role) \
    name = reinterpret_cast<decltype(name)>(::kt::lookup_entry(module, #name));
#define KT_ENTRY_TABLE(Struct, LIST)                                \
    struct Struct {                                                 \
        LIST(KT_ENTRY_MEMBER_)                                      \
        void bind(::kt::ModuleHandle module) { LIST(KT_ENTRY_LOOKUP_) } \
    }

// A library acquired from its source on first use. Its handle and entries are
// plain data written on first use; the host does not overlap the calls that
// acquire (Init, InitDevice, unload). Constant-initialised: no static
// constructor runs for a binding's library.
template <class Entries>
class LateBoundLibrary {
public:
    explicit constexpr LateBoundLibrary(LibrarySource source) : source_(source) {}

    Entries entries{};

    bool acquired() const { return module_ != 0; }
    ModuleHandle module() const { return module_; }

    // Acquires and binds unless already acquired. After a failed attempt no
    // system call is made, so the caller still finds the load's error code.
    bool ensure(const char* file_name, std::string_view description) {
        if (module_ != 0) return true;
        ModuleHandle module = source_.acquire(file_name, description);
        if (module == 0) return false;
        module_ = module;
        entries.bind(module);
        return true;
    }
    // At unload; the handle and entries keep their values, since no call follows.
    void release() {
        if (module_ != 0) source_.release(module_);
    }
    void reset() {
        module_ = 0;
        entries = Entries{};
    }

private:
    LibrarySource source_;
    ModuleHandle module_ = 0;
};

}  // namespace kt
