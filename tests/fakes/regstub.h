// Register-capturing entry points for the recording doubles.
//
// REGSTUB(Lib, Name, Handler, Pop, Args) defines the entry point Name of
// sibling Lib as the symbol Name@Args: it captures EAX, EDX, ECX and the
// address of the stacked words, calls the cdecl
//   uint32_t Handler(uint32_t eax, uint32_t edx, uint32_t ecx, const uint32_t* stack)
// and returns its result in EAX, removing Pop bytes of stacked arguments. Pop
// and Args are held against the interface's description.
#pragma once

#include <cstdint>

#include "common/sibling_interfaces.h"

namespace regstub {
constexpr bool described(const char* lib, const char* name, std::uint32_t pop, std::uint32_t args) {
    const kt::siblings::Interface* i = kt::siblings::find_interface(lib);
    const kt::siblings::Entry* e = i ? i->find(name) : nullptr;
    return e && e->convention == kt::siblings::Convention::Regcall && e->stack_bytes == pop &&
           e->argument_bytes == args;
}
}  // namespace regstub

#define REGSTUB_STR_(x) #x
#define REGSTUB_STR(x) REGSTUB_STR_(x)
#define REGSTUB(Lib, Name, Handler, Pop, Args)                                                 \
    static_assert(regstub::described(#Lib, #Name, Pop, Args), #Name ": as its interface says"); \
    REGSTUB_AT("_" #Name "@" #Args, Handler, Pop)
// The same under the plain symbol Name, for a routine that is no sibling's entry point.
#define REGSTUB_PLAIN(Name, Handler, Pop) REGSTUB_AT("_" #Name, Handler, Pop)
#define REGSTUB_AT(Label, Handler, Pop)                                                   \
    extern "C" std::uint32_t Handler(std::uint32_t, std::uint32_t, std::uint32_t,        \
                                     const std::uint32_t*);                               \
    asm(".text\n"                                                                         \
        ".globl " Label "\n"                                                              \
        Label ":\n"                                                                       \
        "  .cfi_startproc\n"         /* unwind information: a handler may throw */       \
        "  pushl %ebp\n"              /* a frame, so the words are at 8(%ebp) */           \
        "  .cfi_def_cfa_offset 8\n"                                                       \
        "  .cfi_offset %ebp, -8\n"                                                        \
        "  movl %esp, %ebp\n"                                                             \
        "  .cfi_def_cfa_register %ebp\n"                                                  \
        "  pushl %eax\n"              /* keep EAX while its slot is built */               \
        "  leal 8(%ebp), %eax\n"                                                          \
        "  pushl %eax\n"              /* 4th: the stacked words */                         \
        "  pushl %ecx\n"              /* 3rd: ECX */                                       \
        "  pushl %edx\n"              /* 2nd: EDX */                                       \
        "  pushl -4(%ebp)\n"          /* 1st: EAX */                                       \
        "  call _" #Handler "\n"                                                          \
        "  movl %ebp, %esp\n"                                                             \
        "  popl %ebp\n"                                                                   \
        "  .cfi_def_cfa %esp, 4\n"                                                        \
        "  ret $" REGSTUB_STR(Pop) "\n"                                                   \
        "  .cfi_endproc\n")
