# RelayKeyEvent, the key-event routine handed to the keyboard port.
#
# (Decorated _kt_relay_key_event@8, as GCC names a regparm stdcall routine.)
# Entry (register convention): EAX = code (low 16 bits), EDX = value (low 8
# bits), [ESP] = the port's return address, nothing else on the stack.
# It turns the call into the stdcall KeyEvent(handle, code, value) in place and
# jumps to the generator's entry: KeyEvent's "ret $12" then returns straight to
# the port with ESP as a plain "ret" would leave it, so the relay adds no frame
# and no unwind information is missing from any path. The entry word is never
# null: while the generator has no KeyEvent it holds kt_key_event_unbound, so
# the relay tests nothing on its way.
        .text
        .globl  _kt_relay_key_event@8
        .def    _kt_relay_key_event@8; .scl 2; .type 32; .endef
        .p2align 4
_kt_relay_key_event@8:
        movzwl  %ax, %eax                 # code: the low 16 bits only
        movzbl  %dl, %edx                 # value: the low 8 bits only
        popl    %ecx                      # the port's return address
        pushl   %edx                      # 3rd argument: value
        pushl   %eax                      # 2nd argument: code
        pushl   _kt_generator_session     # 1st argument: GeneratorHandle
        pushl   %ecx                      # KeyEvent returns to the port
        jmp     *_kt_generator_session+4

# The entry while KeyEvent is not bound: takes the three arguments and returns.
        .globl  _kt_key_event_unbound@12
        .def    _kt_key_event_unbound@12; .scl 2; .type 32; .endef
        .p2align 4
_kt_key_event_unbound@12:
        ret     $12
