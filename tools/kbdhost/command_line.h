// kbdhost, the demo host: its command line, read whole into one Invocation.
#pragma once

#include <cstdint>
#include <string>

namespace kbdhost {

enum class Command { demo, layout, run, doctor, help, version };

// What the command line asks for; every path is full, as the host prints it.
struct Invocation {
    Command command = Command::demo;
    std::string driver;   // --driver PATH; empty: k_tolmar.dll beside kbdhost
    std::string legends;  // --legends LAYOUT.json; empty: each key shows its KeyId
    std::string layout_format = "text";
    std::string folder;  // doctor FOLDER; empty: kbdhost's own
    std::string script;  // run --script FILE; empty: the port's own
    std::uint32_t device = 0;
    bool trace = false, stop_early = false;
    bool live = false;          // the desktop's keyboard in, the generator's output to a window
    std::uint32_t seconds = 0;  // live: close the window after this long (0: when the user closes it)
    std::uint32_t timeout = 0;  // a script: stop after this many seconds (0: when it ends, however long)
};

// A wrong command line: the message names the argument at fault.
struct UsageError {
    std::string text;
};

// Reads the whole command line or throws UsageError. Every option is taken
// once; its value is neither empty nor one that begins with '-'.
Invocation read_command_line(int argc, char** argv);

// The text of --help, options and exit codes from their one list each.
std::string help_text();

}  // namespace kbdhost
