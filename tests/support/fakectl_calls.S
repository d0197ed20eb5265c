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

# uint32_t fake_call_regs(fn, eax, edx, ecx, const uint32_t* stack, int count, int32_t* esp_shift)   (cdecl)
        .globl  _fake_call_regs
_fake_call_regs:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %esi
        pushl   %edi
        pushl   %ebx
        movl    %esp, %edi              # ESP before the stacked words
        movl    24(%ebp), %esi          # stack
        xorl    %ebx, %ebx
1:      cmpl    28(%ebp), %ebx
        jge     2f
        pushl   (%esi,%ebx,4)           # in order: the last word ends nearest the return address
        incl    %ebx
        jmp     1b
2:      movl    12(%ebp), %eax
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

        .section .drectve
        .ascii  " -export:fake_call_stdcall -export:fake_call_regs"
