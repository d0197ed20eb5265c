# Callers with exact stack and register contents, for checking conventions at the binary level.
        .text

# uint32_t fake_call_stdcall(fn, const uint32_t* args, int count, int32_t* esp_shift)   (cdecl)
        .globl  _fake_call_stdcall
_fake_call_stdcall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %esi
        pushl   %edi
        pushl   %ebx
        movl    %esp, %edi              # ESP before the arguments
        movl    12(%ebp), %esi          # args
        movl    16(%ebp), %ecx          # count
1:      testl   %ecx, %ecx
        jz      2f
        decl    %ecx
        pushl   (%esi,%ecx,4)           # last argument first
        jmp     1b
2:      call    *8(%ebp)
        movl    %esp, %ecx
        subl    %edi, %ecx              # 0 when the callee removed every argument
        movl    %edi, %esp
        movl    20(%ebp), %edx
        testl   %edx, %edx
        jz      3f
        movl    %ecx, (%edx)
3:      popl    %ebx
        popl    %edi
        popl    %esi
        popl    %ebp
        ret

# Pushes count (at 28(%ebp)) words of stack (at 24(%ebp)) in order: the last
# word ends nearest the return address. Uses ESI and EBX.
.macro PUSH_STACKED_WORDS
        movl    24(%ebp), %esi
        xorl    %ebx, %ebx
1:      cmpl    28(%ebp), %ebx
        jge     2f
        pushl   (%esi,%ebx,4)
        incl    %ebx
        jmp     1b
2:
.endm

# uint32_t fake_call_regs(fn, eax, edx, ecx, const uint32_t* stack, int count, int32_t* esp_shift)   (cdecl)
        .globl  _fake_call_regs
_fake_call_regs:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %esi
        pushl   %edi
        pushl   %ebx
        movl    %esp, %edi              # ESP before the stacked words
        PUSH_STACKED_WORDS
        movl    12(%ebp), %eax
        movl    16(%ebp), %edx
        movl    20(%ebp), %ecx
        call    *8(%ebp)
        movl    %esp, %ecx
        subl    %edi, %ecx              # 0 when the callee removed every stacked word
        movl    %edi, %esp
        movl    32(%ebp), %edx
        testl   %edx, %edx
        jz      3f
        movl    %ecx, (%edx)
3:      popl    %ebx
        popl    %edi
        popl    %esi
        popl    %ebp
        ret

# uint32_t fake_call_regs_kept(fn, eax, edx, ecx, const uint32_t* stack, int count, int32_t* esp_shift,
#                              uint32_t* changed)   (cdecl)
# fake_call_regs, with EBX, ESI, EDI and EBP holding known words across the
# call: *changed gets a bit for each one the callee did not give back (1 EBX,
# 2 ESI, 4 EDI, 8 EBP). Since EBP and EDI are part of the test, the caller's
# frame waits in static words meanwhile: one thread at a time.
        .globl  _fake_call_regs_kept
_fake_call_regs_kept:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %esi
        pushl   %edi
        pushl   %ebx
        movl    %esp, kept_esp          # ESP before the stacked words; EBP is 12 above it
        PUSH_STACKED_WORDS
        movl    8(%ebp), %eax
        movl    %eax, kept_fn
        movl    12(%ebp), %eax
        movl    16(%ebp), %edx
        movl    20(%ebp), %ecx
        movl    $0xB0B0B0B0, %ebx       # the words the callee must give back
        movl    $0x51515151, %esi
        movl    $0xD1D1D1D1, %edi
        movl    $0xEBEBEBEB, %ebp
        call    *kept_fn
        movl    %eax, kept_result
        movl    %esp, kept_fn           # ESP after the call
        xorl    %eax, %eax
        cmpl    $0xB0B0B0B0, %ebx
        je      3f
        orl     $1, %eax
3:      cmpl    $0x51515151, %esi
        je      4f
        orl     $2, %eax
4:      cmpl    $0xD1D1D1D1, %edi
        je      5f
        orl     $4, %eax
5:      cmpl    $0xEBEBEBEB, %ebp
        je      6f
        orl     $8, %eax
6:      movl    kept_esp, %esp          # the caller's frame back
        leal    12(%esp), %ebp
        movl    36(%ebp), %edx          # changed
        testl   %edx, %edx
        jz      7f
        movl    %eax, (%edx)
7:      movl    kept_fn, %ecx
        subl    kept_esp, %ecx          # 0 when the callee removed every stacked word
        movl    32(%ebp), %edx          # esp_shift
        testl   %edx, %edx
        jz      8f
        movl    %ecx, (%edx)
8:      movl    kept_result, %eax
        popl    %ebx
        popl    %edi
        popl    %esi
        popl    %ebp
        ret

        .bss
        .p2align 2
kept_esp:       .space 4
kept_fn:        .space 4
kept_result:    .space 4

        .section .drectve
        .ascii  " -export:fake_call_stdcall -export:fake_call_regs -export:fake_call_regs_kept"
