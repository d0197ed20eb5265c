// Register-capturing entry points for the recording doubles.
//
// REGSTUB(Name, Handler, Pop) defines the export Name: it captures EAX, EDX,
// ECX and the address of the stacked words, calls the cdecl
//   uint32_t Handler(uint32_t eax, uint32_t edx, uint32_t ecx, const uint32_t* stack)
// and returns its result in EAX, removing Pop bytes of stacked arguments.
#pragma once

#include <cstdint>

#define REGSTUB_STR_(x) #x
#define REGSTUB_STR(x) REGSTUB_STR_(x)
#define REGSTUB(Name, Handler, Pop)                                                       \
    extern "C" std::uint32_t Handler(std::uint32_t, std::uint32_t, std::uint32_t,        \
                                     const std::uint32_t*);                               \
    asm(".text\n"                                                                         \
        ".globl _" #Name "\n"                                                             \
        "_" #Name ":\n"                                                                   \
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
