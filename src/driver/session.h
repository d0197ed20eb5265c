// Driver session: opens the generator session, registers the keys, routes the port's key events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bindings/key_generator.h"
#include "bindings/keyboard_port.h"

namespace kt::session {

inline constexpr std::uint32_t kZeroKeyVirtualCode = 0x60000030;

// The constant shift-key set: Ctrl 0x1D, left Shift 0x2A, Alt 0x38 and the
// extended-key prefix 0xE0. Right Shift (0x36) is not a member.
extern const keyboard_port::ShiftKeySet kShiftKeys;

// The session's generator session: GeneratorHandle, which every generator
// call takes first, and the bound KeyEvent entry (kt_key_event_unbound while
// the generator has none, so the relay never tests it). The opening stores both
// before the relay is handed to the port; the relay reads them at every call,
// at the offsets below (relay.S).
struct GeneratorSession {
    std::uint32_t handle;
    key_generator::KeyEventFn key_event;
};
static_assert(offsetof(GeneratorSession, handle) == 0 && offsetof(GeneratorSession, key_event) == 4,
              "relay.S reads the handle at +0 and KeyEvent at +4");
extern "C" GeneratorSession kt_generator_session;

// RelayKeyEvent: code in EAX, value in EDX, only the low 16 and 8 bits read.
// It rewrites the call in place into KeyEvent(handle, code, value) and jumps
// to the entry, so the generator returns straight to the port (relay.S).
extern "C" void KT_REGCALL kt_relay_key_event(std::uint32_t code16, std::uint32_t value8);

// KeyEvent's place while the generator has none: makes no call.
extern "C" void KT_STDCALL kt_key_event_unbound(std::uint32_t handle, std::uint32_t code16, std::uint32_t value8);

bool init(std::uint32_t open_param);
bool init_device(std::uint32_t device_param, std::uint32_t open_param);
void set_virtual_code(std::int32_t key_id, std::uint32_t value1, std::uint32_t byte1, std::uint32_t byte2,
                      std::uint32_t value2);
void set_mode(std::uint32_t mode);

void initialize();
void finalize();  // the closing: ResetKeyEvent, then Close, when the session is open

}  // namespace kt::session
