// kbdhost, the demo host: a crash anywhere in the session reported as such.
//
// A fault inside the driver or a sibling library (an access violation, an
// illegal instruction, a stack overflow...) ends kbdhost at once with
// kCrashed and one line on stderr: the library, the place in it (its nearest
// export and the offset), what kind of fault, and the host's call under way
// (the driver's Init, its unload...). Nothing reaches stdout, and no code of
// the session runs after the fault: not the rest of an unload that would
// fault again, not the system's crash dump.
#pragma once

namespace kbdhost {

// Installs the watch, once, before the driver is loaded.
void watch_for_crashes();

// What the host's main thread is doing with the session while this lives,
// in words for the report ("the driver's Init"); they nest.
class CallUnderWay {
public:
    explicit CallUnderWay(const char* what);
    ~CallUnderWay();
    CallUnderWay(const CallUnderWay&) = delete;
    CallUnderWay& operator=(const CallUnderWay&) = delete;

private:
    const char* previous_;
};

}  // namespace kbdhost
