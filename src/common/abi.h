// Calling conventions of every call that crosses the driver's boundaries.
#pragma once

#include <cstdint>

// stdcall: arguments pushed from last to first, one 32-bit slot each, removed
// by the callee; the result in EAX. Every export, the GetKeys callback, the
// port's SetupKeyEvent and the generator's and provider's entry points use it.
#define KT_STDCALL __attribute__((stdcall))

// Register convention: arguments 1, 2 and 3 in EAX, EDX and ECX; arguments 4
// and on are pushed in order, so that the LAST argument lies nearest the
// return address; the callee removes the pushed ones; the result in EAX.
//
// GCC's regparm(3) puts the first three declared parameters in EAX, EDX, ECX
// and pushes the rest right to left, like stdcall. To get "pushed in order",
// a declaration therefore lists the stacked parameters in REVERSE: a call of
// f(a1, a2, a3, a4, a5, a6, a7) is declared f(a1, a2, a3, a7, a6, a5, a4).
// With stdcall added, the callee pops the stacked words ("ret $N"). The
// decorated name (_f@28) counts every parameter although only the stacked
// ones are popped, so exports go by module-definition files, never by @N.
//
// Only a register-capturing test double proves a declaration right; never
// check it against a callee compiled with the same attribute.
#define KT_REGCALL __attribute__((regparm(3), stdcall))

namespace kt {

// A Boolean crosses a boundary as one byte, 0 for False.
using Bool8 = std::uint8_t;

// The routine that the driver hands the keyboard port and the port calls for
// each key event, in the register convention: a 16-bit code in EAX and an
// 8-bit value in EDX, nothing on the stack.
using KeyEventRoutine = void(KT_REGCALL*)(std::uint32_t code16, std::uint32_t value8);

}  // namespace kt
