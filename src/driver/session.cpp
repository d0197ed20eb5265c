// Driver session.
#include "driver/session.h"

#include "bindings/driver_parameters.h"
#include "common/short_text.h"
#include "driver/key_matrix.h"

extern "C" {
kt::session::GeneratorSession kt_generator_session = {0, &kt::session::kt_key_event_unbound};
}

namespace kt::session {

const keyboard_port::ShiftKeySet kShiftKeys = {{
    0, 0, 0, 0x20,                   // byte 3 bit 5: 0x1D Ctrl
    0, 0x04,                         // byte 5 bit 2: 0x2A left Shift
    0, 0x01,                         // byte 7 bit 0: 0x38 Alt
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x01,                            // byte 28 bit 0: 0xE0 extended-key prefix
    0, 0, 0,
}};

namespace {

bool g_session_open = false;
// A generator session that an interrupted opening left open; the next opening
// (or the unload) closes it, so retries do not leak generator sessions.
bool g_generator_session_pending = false;
std::uint32_t g_device_param = 0;

// The opening's result tests the whole handle: a nonzero handle whose low
// byte is 0 is still a working session.
bool opened(std::uint32_t handle) { return handle != 0; }

bool open_driver_session(std::uint32_t open_param) {
    if (g_session_open) return opened(kt_generator_session.handle);
    if (g_generator_session_pending) {
        key_generator::close(kt_generator_session.handle);
        g_generator_session_pending = false;
    }

    kt_generator_session.handle = key_generator::open(open_param);
    key_generator::KeyEventFn key_event = key_generator::key_event_entry();
    kt_generator_session.key_event = key_event ? key_event : &kt_key_event_unbound;
    const std::uint32_t handle = kt_generator_session.handle;
    g_generator_session_pending = handle != 0;

    for (const KeyDescriptor& key : key_matrix()) key_generator::add_key(handle, key.scan_code, key_id(key));

    std::int32_t zero_key_id, double_zero_key_id;
    if (fixed_zeros(&zero_key_id, &double_zero_key_id)) set_virtual_code(zero_key_id, 0, 0, 0, kZeroKeyVirtualCode);

    ShortText port_name;
    std::int32_t* aux = &double_zero_key_id;  // the provider's integer: the one that got the double-zero key's id
    if (driver_parameters::lookup(g_device_param, port_name.data(), ShortText::kMaxLength, aux))
        keyboard_port::set_library_name(port_name.view());

    keyboard_port::setup_key_event(&kt_relay_key_event);  // may raise: the session stays closed
    g_session_open = true;
    g_generator_session_pending = false;
    return opened(handle);
}

}  // namespace

bool init(std::uint32_t open_param) {
    bool result = open_driver_session(open_param);
    keyboard_port::setup_shift_keys(&kShiftKeys);
    return result;
}

bool init_device(std::uint32_t device_param, std::uint32_t open_param) {
    g_device_param = device_param;
    return init(open_param);
}

void set_virtual_code(std::int32_t key_id, std::uint32_t value1, std::uint32_t byte1, std::uint32_t byte2,
                      std::uint32_t value2) {
    key_generator::set_virtual_code(kt_generator_session.handle, key_id, value1, byte1 & 0xFF, byte2 & 0xFF, value2);
}

void set_mode(std::uint32_t mode) { key_generator::set_mode(kt_generator_session.handle, mode); }

void initialize() {
    g_session_open = false;
    g_generator_session_pending = false;
    g_device_param = 0;
    kt_generator_session = GeneratorSession{0, &kt_key_event_unbound};
}

void finalize() {
    if (g_session_open) {
        // A 3601 that the service turns into an exception has no host handler
        // to reach at unload; the generator session is closed all the same.
        try {
            keyboard_port::reset_key_event();
        } catch (...) {
        }
        key_generator::close(kt_generator_session.handle);
    } else if (g_generator_session_pending) {
        key_generator::close(kt_generator_session.handle);
    }
}

}  // namespace kt::session
