// kbdhost, the demo host: its exit codes, listed once. The enum, the lines of
// --help and (checked by a test) the README's table all come from this list.
#pragma once

// X(name, code, meaning): meaning is the line --help prints after the code.
#define KBDHOST_EXIT_CODES(X)                                                                                   \
    X(kOk, 0, "success")                                                                                        \
    X(kCheckFailed, 1, "doctor found a fault")                                                                  \
    X(kUsage, 2, "the command line is wrong (the message names the argument)")                                  \
    X(kRaised, 3, "the session raised ProcessErrorException")                                                   \
    X(kEventAfterReset, 4, "run --stop-early: a key event arrived after the port's ResetKeyEvent")              \
    X(kNoDriver, 5, "the driver cannot be loaded, or is not a keyboard driver")                                 \
    X(kNoKeys, 6,                                                                                               \
      "the session did not open, or no key can reach it (the port library is missing or is no port, and the "  \
      "error service did not raise)")                                                                           \
    X(kLiveFailed, 7, "the live window or the live keyboard could not run (no display)")                        \
    X(kBadFile, 8,                                                                                              \
      "a file or folder given cannot be read, or a script or a settings file is not valid or cannot apply (its " \
      "line is named)")                                                                                         \
    X(kOutputFailed, 9, "the output could not be written (stderr says why, where it can be written)")               \
    X(kCrashed, 10,                                                                                             \
      "the driver or a sibling library crashed (the library, the place in it and the host's call under way are " \
      "named)")                                                                                                 \
    X(kTimedOut, 11, "run --timeout: the script was still playing when the time ran out")

namespace kbdhost {

// Turns the list above into constants by expanding it once with a macro that keeps an entry's name
// and code. The codes are written out in the list, not counted, so moving an entry does not
// renumber the others. The enum is unscoped with int beneath it, so a function that returns int
// can return a constant without a cast.
enum Exit : int {
// The shape given to one entry; the meaning is dropped here because an enum has no use for it. The
// macro is undefined again right after use, so that just the list itself remains for other
// expansions.
#define KBDHOST_EXIT_ENUM_(name, code, meaning) name = code,
    // X(kUsage, 2, ...) becomes "kUsage = 2,", and the comma after the last one is allowed. A name
    // listed twice does not compile, but two names with the same code do, so unique codes must be
    // kept by hand.
    KBDHOST_EXIT_CODES(KBDHOST_EXIT_ENUM_)
#undef KBDHOST_EXIT_ENUM_
};

}  // namespace kbdhost
