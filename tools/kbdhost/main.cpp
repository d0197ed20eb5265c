// kbdhost, the demo host: drives a keyboard driver (k_tolmar.dll unless --driver names another) with the
// sibling libraries beside it; what it draws and asks comes from the loaded driver itself.
//
//   kbdhost                          the whole road: drawing, session, a script typed, the text
//   kbdhost layout [text|svg|json|kle]
//   kbdhost run [--script FILE] [--device N] [--trace] [--stop-early]
//   kbdhost run --live [--seconds N] [--device N] [--trace]
//   kbdhost doctor [FOLDER] [--device N]
//   --driver PATH, --legends LAYOUT.json
//
// The command line is read whole first (command_line.h); each command has its
// own file; results go to stdout, errors to stderr, all through one writer (output.h).
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "crash_report.h"
#include "doctor.h"
#include "driver.h"
#include "exit_codes.h"
#include "layout_command.h"
#include "output.h"
#include "paths.h"
#include "run.h"

namespace {

using namespace kbdhost;

// The driver a command uses: --driver, or k_tolmar.dll in the folder.
std::string driver_path(const Invocation& inv, const std::string& folder) {
    return full_path(inv.driver.empty() ? folder + kDefaultDriver : inv.driver);
}

int dispatch(const Invocation& inv) {
    if (inv.command == Command::help) {
        write_text(Stream::out, help_text());
        return kOk;
    }
    if (inv.command == Command::version) {
        write_text(Stream::out, "kbdhost " KT_VERSION "\n");
        return kOk;
    }
    const std::string folder = own_folder();
    Legends legends;
    if (!read_legends(inv.legends, legends)) return kBadFile;
    if (inv.command == Command::doctor) {
        std::string checked;
        if (int rc = doctor_folder(inv.folder, checked)) return rc;
        return cmd_doctor(driver_path(inv, checked), legends, inv.device);
    }
    if (inv.command == Command::layout) return cmd_layout(driver_path(inv, folder), legends, inv.layout_format);
    if (inv.command == Command::run) return cmd_run(driver_path(inv, folder), legends, inv);
    // The demo: the drawing, then a traced run of the port's own script.
    if (int rc = cmd_layout(driver_path(inv, folder), legends, "text", true)) return rc;
    Invocation run = inv;
    run.trace = true;
    return cmd_run(driver_path(inv, folder), legends, run);
}

// The driver's load-time imports, and every later load by a bare name, from
// the application's, the system and the added folders only, as the README
// tells hosts. Where the kernel lacks that call (it is looked up, so that
// kbdhost still starts there), the current folder at least is taken out.
void keep_loads_out_of_the_current_folder_and_path() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    if (!set_default || !set_default(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) SetDllDirectoryW(L"");
}

// The arguments as UTF-8 text, from the wide command line: an 8-bit argv
// cannot spell a path outside the ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(kt_service::utf8_path(wide[i]));
        LocalFree(wide);
    }
    if (count != argc) args.assign(argv, argv + argc);  // not the program's own command line: as given
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    start_output();
    watch_for_crashes();
    keep_loads_out_of_the_current_folder_and_path();
    std::vector<std::string> args = utf8_arguments(argc, argv);
    std::vector<char*> utf8_argv;
    for (std::string& a : args) utf8_argv.push_back(&a[0]);
    utf8_argv.push_back(nullptr);
    int rc = kOk;
    try {
        rc = dispatch(read_command_line(static_cast<int>(args.size()), utf8_argv.data()));
    } catch (const UsageError& e) {
        err(e.text + "; kbdhost --help lists the commands");
        return kUsage;
    }
    if (!output_failed()) return rc;
    // Said once, on stderr, which may still work when stdout does not.
    err(output_failure() + (rc ? "" : "; the results are incomplete"));
    return rc ? rc : kOutputFailed;
}
