// Late binding: the one lookup of an entry point, bound to kernel32.
#include "common/late_binding.h"

#include <windows.h>

namespace kt {

void* lookup_entry(ModuleHandle module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

}  // namespace kt
