// The error service FAULTS32.DLL, imported when the driver loads (its records are in common/records.h).
#pragma once

#include <type_traits>

#include "common/sibling_interfaces.h"

// Imported by undecorated name (import library made with dlltool -k from the
// interface's list); each declared with its function type from the list.
#define KT_ERROR_SERVICE_DECLARE_(name, type, conv, stack, args, role) std::remove_pointer_t<type> name;
extern "C" {
KT_FAULTS32_ENTRIES(KT_ERROR_SERVICE_DECLARE_)
}
#undef KT_ERROR_SERVICE_DECLARE_
