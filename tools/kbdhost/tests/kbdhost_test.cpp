// Tests of the demo host on laid-out folders: the whole road, a missing port, bad scripts, doctor, layouts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runner.h"
#include "temp_folder.h"

namespace {

// A copy of the laid-out bin/ folder, changed as a case needs.
class Folder {
public:
    // Copies the files at the top level of the laid-out folder and skips subfolders, so a test can
    // delete or rewrite files without touching the source. The failure is added with ADD_FAILURE
    // because gtest's ASSERT macros return from the function in a way a constructor does not
    // allow; the object then exists with an empty folder behind it.
    Folder() {
        dir_ = kt_test::fresh_folder("kt_host");
        WIN32_FIND_DATAA found;
        std::string source = std::string(KT_DEMO_PATH) + "\\";
        HANDLE h = FindFirstFileA((source + "*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "no laid-out folder at " << source;
            return;
        }
        // FindFirstFileA has already filled found with the first entry, so the body has to run
        // once before FindNextFileA moves on. A plain while loop on FindNextFileA would drop that
        // first file.
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                CopyFileA((source + found.cFileName).c_str(), (dir_ + found.cFileName).c_str(), FALSE);
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    ~Folder() { kt_test::remove_folder(dir_); }
    // The destructor removes dir_, so a copied Folder would delete the files its twin still uses.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& dir() const { return dir_; }
    void remove(const std::string& file) const { DeleteFileA((dir_ + file).c_str()); }
    // Replaces the file if it exists. Binary mode keeps "\n" as a single LF and lets tests write a
    // byte order mark unchanged. The temporary stream is closed at the end of the statement, so
    // the text is on disk before a later run starts the host.
    void write(const std::string& file, const std::string& text) const {
        std::ofstream(dir_ + file, std::ios::binary) << text;
    }
    // A failed ASSERT_TRUE returns from this helper alone: the calling test is marked as failed
    // but goes on with its next line.
    void copy_in(const std::string& source, const std::string& file) const {
        ASSERT_TRUE(CopyFileA(source.c_str(), (dir_ + file).c_str(), FALSE)) << source;
    }

    struct Result {
        DWORD rc;
        std::string out, err;  // byte for byte as the host wrote them
    };
    // Runs kbdhost.exe of this folder, from cwd (this folder unless given), with the given
    // arguments; a run that outlasts timeout_ms is killed and fails the test.
    // stdout_to: the host's stdout in place of a pipe read here (out stays empty).
    Result run(const std::string& args, const std::string& cwd = "", DWORD timeout_ms = 60000,
               HANDLE stdout_to = nullptr) const {
        // Only the program's path is quoted here. args is appended as it stands, so a caller
        // quotes its own values, which is also how a test passes an empty one: --driver "" layout.
        std::string cmd = "\"" + dir_ + "kbdhost.exe\" " + args;
        kt_test::ProcessOptions options;
        options.directory = cwd.empty() ? dir_ : cwd;
        options.timeout_ms = timeout_ms;
        options.separate_stderr = true;
        options.stdout_handle = stdout_to;
        kt_test::ProcessResult p = kt_test::run_process(cmd, options);
        if (p.started && !p.finished) ADD_FAILURE() << "still running after " << timeout_ms << " ms, killed: " << cmd;
        // A host that never started has no exit code of its own, so 999 stands in for it. The
        // tests expect codes from 0 to 11 or merely something other than 0, so 999 cannot pass for
        // an expected code.
        return {p.started ? p.exit_code : 999, p.out, p.err};
    }

private:
    std::string dir_;
};

// An empty part is found in every text, so a table row that leaves its expected text empty passes
// this check without testing anything.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Where part first occurs; npos fails the order checks that use it.
std::size_t at(const std::string& text, const std::string& part) { return text.find(part); }

// What a run shows, for failure messages.
std::string shown(const Folder::Result& r) { return "exit " + std::to_string(r.rc) + "\n" + r.out + "stderr:\n" + r.err; }

// Whole LF lines only: no CR, and the last line ended.
void expect_lf_lines(const std::string& text) {
    // The host's output is captured byte for byte, so a stream left in text mode would show here
    // as "\r\n". An empty text passes, since a run may print nothing; the guard also keeps back()
    // from being called on an empty string, which is undefined.
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    if (!text.empty()) {
        EXPECT_EQ(text.back(), '\n') << text;
    }
}

// Runs the host once for each row. Exit 2 stands for a wrong command line, 8 for a named file or
// folder that cannot be used and 5 for a driver that cannot be used. Every one of them must give
// exactly one line on stderr, starting with "kbdhost: ".
TEST(CommandLine, EachWrongOrFailedCallNamesWhatIsAtFaultOnStderrWithItsOwnCode) {
    Folder f;
    struct Case {
        const char* args;
        DWORD rc;
        std::string err;  // in the one line on stderr
    };
    // Both strings are declared before the table because its rows use them: args is a bare
    // pointer, so long_command has to outlive the loop. Its 200 characters exceed what the host
    // shows, and the row expects the first 40, then "..." and the full length.
    const std::string dir = f.dir(), long_command(200, 'x');
    const Case cases[] = {
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"run --bogus", 2, "run has no option '--bogus'"},
        {"run --script", 2, "--script needs a script file"},
        {"run --script --trace", 2, "--script needs a script file"},
        {"run extra", 2, "run takes no argument 'extra'"},
        {"run --device 7x", 2, "--device needs a number (decimal, or hexadecimal with 0x), not '7x'"},
        {"run --device -1", 2, "not '-1'"},
        {"run --seconds 2", 2, "--seconds is for run --live"},
        {"run --live --stop-early", 2, "run --live takes no --stop-early"},
        {"doctor --device abc", 2, "--device needs a number (decimal, or hexadecimal with 0x), not 'abc'"},
        {"doctor . other", 2, "doctor checks one folder, not also 'other'"},
        {"layout pdf", 2, "unknown layout format 'pdf' (text, svg, json or kle)"},
        {"layout svg json", 2, "layout takes one format, not also 'json'"},
        {"--driver", 2, "--driver needs a path to the driver"},
        {"--legends", 2, "--legends needs a layout file"},
        // One rule for every value: never empty, never one that begins with '-'; each option once.
        {"--driver --legends layout", 2, "--driver needs a path to the driver, not '--legends': a value may not begin with '-'"},
        {"--driver \"\" layout", 2, "--driver needs a path to the driver, not an empty value"},
        {"--legends \"\" layout", 2, "--legends needs a layout file, not an empty value"},
        {"run --script \"\"", 2, "--script needs a script file, not an empty value"},
        {"run --device=", 2, "--device needs a device number, not an empty value"},
        {"run --trace=yes", 2, "--trace takes no value"},
        {"doctor \"\"", 2, "doctor needs a folder, not an empty argument"},
        {"layout \"\"", 2, "unknown layout format '' (text, svg, json or kle)"},
        {"run --device 1 --device 2", 2, "--device is given twice"},
        {"run --trace --trace", 2, "--trace is given twice"},
        {"--driver k_tolmar.dll layout --driver k_numpad.dll", 2, "--driver is given twice"},
        // Each option belongs to its commands.
        {"doctor --script demo.keys", 2, "doctor has no option '--script'"},
        {"layout --trace", 2, "layout has no option '--trace'"},
        {"--trace", 2, "kbdhost without a command has no option '--trace'"},
        {"run -x", 2, "run has no option '-x'"},
        // A word of the command line is shown quoted, its control characters visible, a long one cut.
        {"layout \"a\tb\"", 2, "unknown layout format 'a\\tb' (text, svg, json or kle)"},
        {long_command.c_str(), 2, "unknown command '" + std::string(40, 'x') + "...' (200 characters) (layout"},
        {"--legends nowhere.json layout", 8, "--legends " + dir + "nowhere.json: cannot read the file"},
        {"--legends demo.keys layout", 8, "--legends " + dir + "demo.keys: not JSON: "},
        {"run --script nowhere.keys", 8, "cannot read the script " + dir + "nowhere.keys: error 2 ("},
        {"doctor nowhere", 8, "doctor cannot check the folder " + dir + "nowhere: error 2 ("},
        {"doctor demo.keys", 8, "doctor checks a folder; " + dir + "demo.keys is a file"},
        {"--driver nowhere.dll layout", 5, "cannot use the driver: " + dir + "nowhere.dll does not exist"},
        {"--driver KEYLINE.DLL run", 5, dir + "KEYLINE.DLL does not export SetMode, SetVirtualCode, InitDevice, Init, CanMakeALT, FixedZeros and GetKeys at ordinals 1 to 7"},
    };
    for (const Case& c : cases) {
        Folder::Result r = f.run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args << "\n" << shown(r);
        // "kbdhost: " is 9 characters long. compare accepts position 0 even in an empty string, so
        // a silent run fails the expectation instead of throwing.
        EXPECT_EQ(r.err.compare(0, 9, "kbdhost: "), 0) << c.args << "\n" << shown(r);
        EXPECT_TRUE(has(r.err, c.err)) << c.args << "\n" << shown(r);
        // Counting line feeds proves there is a single message. Together with expect_lf_lines,
        // which requires the last line to be ended, it also rules out an unfinished second line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\n" << shown(r);
        expect_lf_lines(r.err);
        // Only usage errors promise an empty stdout and a pointer to --help. The rows with codes 5
        // and 8 are correct command lines whose files fail, so no hint is expected of them.
        if (c.rc == 2) {
            EXPECT_TRUE(has(r.err, "--help")) << "a hint where to look\n" << shown(r);
            EXPECT_EQ(r.out, "") << c.args << ": no result on a usage error";
        }
    }
    // Help that was asked for is a result and not an error: it goes to stdout with exit 0, while
    // the hints above go to stderr.
    Folder::Result help = f.run("--help");
    EXPECT_EQ(help.rc, 0u);
    EXPECT_EQ(help.err, "");
    for (const char* code : {"  2 the command line is wrong", "  9 the output could not be written", "--stop-early  "})
        EXPECT_TRUE(has(help.out, code)) << code << "\n" << help.out;
}

// Wide paths as UTF-8, the text kbdhost prints them in, and back.
std::string utf8(const std::wstring& text) {
    // One UTF-16 unit becomes at most 3 bytes of UTF-8 (a surrogate pair is 2 units and 4 bytes),
    // so size * 3 is always enough. The extra 1 keeps the buffer from being empty for an empty
    // text; the call then returns 0 and resize leaves an empty string.
    std::string out(text.size() * 3 + 1, '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                            &out[0], static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}
std::wstring wide(const std::string& text) {
    // No UTF-8 sequence yields more UTF-16 units than it has bytes, so the byte count bounds the
    // result. The length is passed explicitly, so no terminating null is written or counted, and
    // resize trims to what was converted.
    std::wstring out(text.size() + 1, L'\0');
    out.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                            &out[0], static_cast<int>(out.size()))));
    return out;
}

// Copies every file of the laid-out folder into folder; with decoy, k_numpad.dll (17 keys) as k_tolmar.dll.
void lay_out(const std::wstring& folder, bool decoy) {
    WIN32_FIND_DATAW found;
    std::wstring source = wide(KT_DEMO_PATH) + L"\\";
    HANDLE h = FindFirstFileW((source + L"*").c_str(), &found);
    // The assertion leaves this function only. The test that called it continues, and then fails
    // on the host it cannot start.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do {
        std::wstring name = found.cFileName;
        // continue in a do loop jumps to its condition, so FindNextFileW still advances. With
        // decoy the real k_tolmar.dll is left out, because k_numpad.dll is copied under that name
        // and the order of the listing would otherwise decide which of the two remains.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || (decoy && name == L"k_tolmar.dll")) continue;
        std::wstring target = decoy && name == L"k_numpad.dll" ? L"k_tolmar.dll" : name;
        EXPECT_TRUE(CopyFileW((source + name).c_str(), (folder + target).c_str(), FALSE)) << utf8(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

// The installed layout in a folder named outside the ANSI code page, kbdhost
// started there, and in one deeper than an 8-bit path holds, named with
// --driver and doctor FOLDER by the kbdhost of the top folder (Wine starts no
// program from so deep a folder); the current folder is the one above. Every
// folder above holds a whole layout whose k_tolmar.dll is the 17-key
// k_numpad.dll. kbdhost draws, opens and types with the deep folder's files,
// and doctor passes there.
TEST(InstalledLayout, RunsFromADeepOrUnspellableFolderWithItsOwnFiles) {
    const struct {
        std::vector<std::wstring> names;
        bool host_there;  // kbdhost.exe of that folder, otherwise of the top one
    } cases[] = {
        {{L"\u6F22\u5B57"}, true},
        {{std::wstring(100, L'a'), std::wstring(100, L'b'), std::wstring(100, L'c')}, false},
    };
    // folders holds the top folder first and the tested one last. The first case gives two
    // entries; the second gives four, and its three names of 100 characters with their backslashes
    // add 303 characters to the path, beyond the 260 of MAX_PATH.
    for (const auto& c : cases) {
        const std::vector<std::wstring>& names = c.names;
        std::vector<std::wstring> folders = {wide(kt_test::fresh_folder("kt_far"))};
        for (const std::wstring& name : names) {
            folders.push_back(folders.back() + name + L"\\");
            CreateDirectoryW(folders.back().c_str(), nullptr);
            kt_test::clear_folder(folders.back());  // what an earlier run with the same process id left
        }
        const std::string leaf = utf8(folders.back());
        SCOPED_TRACE(leaf);
        // The decoys go into every folder but the last, and the real layout into the last. A host
        // that fell back to the current folder or to its own would therefore load a 17-key driver
        // and fail the "31 keys" check below.
        for (std::size_t i = 0; i + 1 < folders.size(); ++i) lay_out(folders[i], true);
        lay_out(folders.back(), false);
        kt_test::ProcessOptions options;
        options.utf8 = true;
        // The current folder is the parent of the tested one: the top folder in the first case,
        // the second of the three nested folders in the other. It holds a decoy in both.
        options.directory = utf8(folders[folders.size() - 2]);
        options.separate_stderr = true;
        options.timeout_ms = 60000;
        const std::string host = "\"" + (c.host_there ? leaf : utf8(folders[0])) + "kbdhost.exe\"";
        const std::string leaf_named = "\"" + leaf.substr(0, leaf.size() - 1) + "\"";  // a final \" would escape the quote
        kt_test::ProcessResult demo =
            kt_test::run_process(host + (c.host_there ? "" : " --driver " + leaf_named.substr(0, leaf_named.size() - 1) +
                                                                 "\\k_tolmar.dll\""), options);
        EXPECT_EQ(demo.exit_code, 0u) << demo.err;
        EXPECT_TRUE(has(demo.out, "The keyboard (k_tolmar.dll, 31 keys)")) << demo.out;
        EXPECT_TRUE(has(demo.out, "Session opening (driver " + leaf + "k_tolmar.dll)")) << demo.out;
        EXPECT_TRUE(has(demo.out, "  typed: 12.00\n")) << demo.out;
        kt_test::ProcessResult doctor = kt_test::run_process(host + " doctor" + (c.host_there ? "" : " " + leaf_named), options);
        EXPECT_EQ(doctor.exit_code, 0u) << doctor.out << doctor.err;
        EXPECT_TRUE(has(doctor.out, "A session can open here.")) << doctor.out;
        // Goes from the deepest folder up, since RemoveDirectoryW refuses a folder that still has
        // anything in it, a child folder included.
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            kt_test::clear_folder(*folder);
            RemoveDirectoryW(folder->c_str());
        }
    }
}

// These tests find nothing through PATH, as at a till: a runtime DLL that the
// install step left out stops kbdhost from starting at all.
TEST(InstalledLayout, DoesNotRunWithoutEachRuntimeDll) {
    // The control run: the same command succeeds with every DLL in place, so a failure below comes
    // from the one file removed. Each pass starts from a new copy, so only one DLL is absent at a
    // time.
    Folder whole;
    EXPECT_EQ(whole.run("--legends k_tolmar.json").rc, 0u);
    for (const char* file : {"libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"}) {
        SCOPED_TRACE(file);
        Folder f;
        f.remove(file);
        Folder::Result r = f.run("--legends k_tolmar.json");
        // The loader ends the process before main, so the status is the system's and not one of
        // the host's codes. Any value but 0 will do, including the 999 of a process that was never
        // created.
        EXPECT_NE(r.rc, 0u);
        EXPECT_EQ(r.out, "");
    }
}

// The exit codes --help prints come from the host's one list; the README's table says the same.
TEST(CommandLine, TheREADMEsExitCodeTableIsTheOneHelpPrints) {
    Folder f;
    std::string help = f.run("--help").out;
    std::map<int, std::string> in_help, in_readme;
    std::size_t at = help.find("Exit codes:\n");
    ASSERT_NE(at, std::string::npos) << help;
    std::istringstream help_lines(help.substr(at));
    for (std::string line; std::getline(help_lines, line);) {
        // %n stores how many characters were read and is not counted in sscanf's result, so used
        // stays 0 unless the whole pattern matched. For "  2 the command line is wrong" code is 2
        // and used is 4, and the meaning is the rest of the line.
        int code = -1, used = 0;
        if (std::sscanf(line.c_str(), "  %d %n", &code, &used) == 1 && used > 0) in_help[code] = line.substr(used);
    }
    std::ifstream file(KT_README_PATH, std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    at = readme.find("Exit codes of `kbdhost`");
    ASSERT_NE(at, std::string::npos) << "no exit-code table in " << KT_README_PATH;
    std::istringstream readme_lines(readme.substr(at));
    std::string heading;
    // Reads past the rest of the heading line. It does not begin with '|', so the loop below would
    // stop on it at once.
    std::getline(readme_lines, heading);
    // Blank lines between the heading and the table are let through; the first line of other text
    // ends the table.
    for (std::string line; std::getline(readme_lines, line) && (line.empty() || line[0] == '|');) {
        int code = -1, used = 0;
        // The table's title row and its row of dashes have no number after the bar, so sscanf
        // converts nothing and they are skipped.
        if (std::sscanf(line.c_str(), "| %d | %n", &code, &used) != 1 || used == 0) continue;
        // The meaning lies between the second bar and the last " |". In "| 2 | abc |" used is 6
        // and the last " |" is at 9, so 3 characters are taken. Backquotes are then dropped, as
        // the README marks up words that the help prints plain.
        std::string meaning = line.substr(used, line.rfind(" |") - used);
        meaning.erase(std::remove(meaning.begin(), meaning.end(), '`'), meaning.end());
        in_readme[code] = meaning;
    }
    // Two empty maps would compare equal, so this first makes sure that the help was really
    // parsed. The comparison after it works in both directions: a code found in only one of the
    // two lists fails, as does a differing text.
    EXPECT_GE(in_help.size(), 10u) << help;
    EXPECT_EQ(in_readme, in_help);
}

// Runs the host without a command, which draws the keyboard, opens a session with the trace on,
// types the demo script and prints the text. One landmark of each stage is looked up, and the
// landmarks must come in order.
TEST(Demo, ShowsTheWholeRoadInTheOrderThingsHappenTheSameEachRun) {
    Folder f;
    Folder::Result r = f.run("--legends k_tolmar.json");
    EXPECT_EQ(r.rc, 0u) << shown(r);
    EXPECT_EQ(r.err, "");
    expect_lf_lines(r.out);
    const std::string& o = r.out;
    std::size_t drawing = at(o, "|  00   |"), opening = at(o, "Session opening"), open = at(o, "  Init: the session is open\n"),
                typing = at(o, "\nTyping"), first_key = at(o, "  port      make  1"),
                enter = at(o, "  generator key 0x0603 -> <Enter>\n"), typed = at(o, "  typed: 12.00\n"),
                close = at(o, "  generator Close("), text = at(o, "Text that came out:\n  12.00  [Enter]\n  Ab  [Enter]\n");
    // This one needs a check of its own. npos is the largest value, so a landmark that is not
    // found fails the comparison with the one after it, but text is the last in the list and would
    // pass as being later than everything.
    ASSERT_NE(text, std::string::npos) << o;
    std::size_t order[] = {drawing, opening, open, typing, first_key, enter, typed, close, text};
    // Comparing neighbours is enough, since increasing pairs make the whole list increasing.
    for (std::size_t i = 1; i < sizeof order / sizeof *order; ++i) EXPECT_LT(order[i - 1], order[i]) << i << "\n" << o;
    EXPECT_TRUE(has(o, "KEYLINE.DLL   Keyboard port")) << o;
    EXPECT_TRUE(has(o, "  driver    KeyEvent(handle 0x153, code 0x5252, value 0x00)\n")) << o;
    EXPECT_TRUE(has(o, "  generator key 0x0701 -> 00\n")) << o;
    // Two more runs must match the first byte for byte, so nothing in this output may depend on
    // timing, addresses or the process id.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(f.run("--legends k_tolmar.json").out, o) << "run " << i + 2 << " differs";
}

TEST(Demo, TypesTheScriptNamedFromTheCallersFolderAndNoKeyDataWithoutTrace) {
    Folder f;
    // The script lies in a folder other than the host's, and that folder is the current one for
    // the run. A relative name resolved against the host's own folder would not be found there.
    std::string work = kt_test::fresh_folder("kt_work");
    std::ofstream(work + "price.keys", std::ios::binary) << "# a price\n7 . 5 00 Enter\n9 BkSp 8\n";
    Folder::Result r = f.run("run --script price.keys", work);
    EXPECT_EQ(r.rc, 0u) << shown(r);
    EXPECT_TRUE(has(r.out, "Typing " + work + "price.keys\n")) << r.out;
    // The 00 key adds two zeros, so 7 . 5 00 comes out as 7.500. BkSp takes back the 9, which
    // leaves 8, and that line has no [Enter] because the script ends without one.
    EXPECT_TRUE(has(r.out, "Text that came out:\n  7.500  [Enter]\n  8\n")) << r.out;
    EXPECT_FALSE(has(r.out, "code 0x")) << "no trace unless asked:\n" << r.out;

    std::ofstream(work + "bad.keys", std::ios::binary) << "1 2\n3 Fourteen\n";
    r = f.run("run --script bad.keys", work);
    EXPECT_EQ(r.rc, 8u) << shown(r);
    EXPECT_TRUE(has(r.err, "kbdhost: the script " + work + "bad.keys line 2: unknown key 'Fourteen'\n")) << shown(r);
    // The first line of bad.keys is valid, yet nothing is printed: the whole script is parsed
    // before a session opens, so a mistake near the end cannot leave half a script typed.
    EXPECT_EQ(r.out, "");
    kt_test::remove_folder(work);
}

TEST(Demo, DeliversNoKeyEventAfterTheDriverUnloads) {
    Folder f;
    std::string keys;
    // The pauses alone add up to 300 x 5 = 1500 ms, so plenty of keys are still to come when
    // --stop-early unloads the driver. A short script could finish first and the test would prove
    // nothing.
    for (int i = 0; i < 300; ++i) keys += "1 pause 5\n";
    f.write("long.keys", keys);
    Folder::Result r = f.run("run --script long.keys --stop-early");
    EXPECT_EQ(r.rc, 0u) << r.out;
    EXPECT_TRUE(has(r.out, "no key event after ResetKeyEvent")) << r.out;
    std::size_t at = r.out.find("Unloaded while typing (");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The opening text is 23 characters long, so atoi starts at the number after the bracket and
    // stops at the first character that is not a digit. A count of 0 would mean that the unload
    // came before any key had arrived.
    EXPECT_GT(std::atoi(r.out.c_str() + at + 23), 0) << "the text was read while typing:\n" << r.out;
}

TEST(Demo, NeverHangsWhenUnloadedWhileTracingToTheLog) {
    Folder f;
    std::string keys;
    for (int i = 0; i < 2000; ++i) keys += "1 pause 1\n";
    f.write("long.keys", keys);
    // The port's own key_delay is set to 0 in place of its default of 40, so that keys, and with
    // them trace lines, follow one another as closely as the script allows while the driver
    // unloads.
    f.write("KEYLINE.INI", "script = demo.keys\nkey_delay = 0\n");
    // The variable is set in the test's own process, whose environment the host inherits. It has
    // to be cleared again after the loop, or the tests that follow would run with the log trace
    // on.
    SetEnvironmentVariableA("KT_TRACE", "log");
    // Whether the unload meets a trace line being written depends on timing, so one good run shows
    // little and six are made. A hung host is killed after 20 s instead of the usual 60.
    for (int run = 0; run < 6; ++run) {
        Folder::Result r = f.run("run --script long.keys --stop-early", "", 20000);
        EXPECT_EQ(r.rc, 0u) << "run " << run << ":\n" << r.out;
        // Leaves the loop but not the test, so the variable is still cleared. An ASSERT here would
        // return before that.
        if (r.rc != 0) break;
    }
    SetEnvironmentVariableA("KT_TRACE", nullptr);
}

TEST(Demo, PlaysTheDefaultScriptWithoutKEYLINE_INIAndLogsThat) {
    Folder f;
    f.remove("KEYLINE.INI");
    Folder::Result r = f.run("run");
    EXPECT_EQ(r.rc, 0u) << r.out;
    // The text is the demo script's, so the built-in defaults lead to the same file that the
    // removed settings named. The log is then read because that is where the port says it fell
    // back.
    EXPECT_TRUE(has(r.out, "Text that came out:\n  12.00  [Enter]")) << r.out;
    std::ifstream log(f.dir() + "KEYLINE.LOG");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(text, "no KEYLINE.INI beside the library: the defaults apply")) << text;
}

TEST(Demo, ReadsNoRecordsOfARegistryThatIsNotTheReferenceOne) {
    Folder f;
    // Replaces the registry with a DLL of the same name that is not the reference one. The host
    // has to recognise that and print no records from it, while the session itself types as usual.
    f.copy_in(std::string(KT_VARIANTS_PATH) + "\\other_registry\\MODREG.DLL", "MODREG.DLL");
    Folder::Result r = f.run("run");
    EXPECT_EQ(r.rc, 0u) << r.out;
    EXPECT_TRUE(has(r.out, "MODREG.DLL (not the reference one: its records are its own)")) << r.out;
    EXPECT_FALSE(has(r.out, "Keyboard port")) << r.out;
    EXPECT_TRUE(has(r.out, "Text that came out:\n  12.00  [Enter]")) << r.out;
}

TEST(Demo, ASessionNoKeyCanReachIsAFailure) {
    Folder f;
    f.remove("KEYLINE.DLL");
    Folder::Result r = f.run("run");
    // With its default settings the fault service raises the error, so the driver's Init fails and
    // the host ends with 3. Windows error 126 means that the module was not found.
    EXPECT_EQ(r.rc, 3u) << shown(r);
    EXPECT_TRUE(has(r.err, "error 3601: Can not load KEYLINE.DLL, error=126")) << shown(r);

    f.write("FAULTS32.INI", "raise = no\n");  // the service lets Init carry on without a port
    r = f.run("run");
    // Init now succeeds although no port was loaded, so the host has to find out for itself that
    // no key can arrive. That has a code of its own, 6, and is reported before anything is typed.
    EXPECT_EQ(r.rc, 6u) << shown(r);
    EXPECT_TRUE(has(r.err, "kbdhost: no key can reach the session: the port library KEYLINE.DLL cannot be loaded: error 126 ("))
        << shown(r);
    EXPECT_FALSE(has(r.out, "Typing")) << r.out;

    f.write("DRVCONF.INI", "k_tolmar.dll * = FAULTS32.DLL\n");  // a library, but no port
    // FAULTS32.INI from the step before is still in place. FAULTS32.DLL exists and loads, so the
    // check that catches it is the one for the SetupKeyEvent entry point and not the one for
    // loading.
    r = f.run("run");
    EXPECT_EQ(r.rc, 6u) << shown(r);
    EXPECT_TRUE(has(r.err, "the port library FAULTS32.DLL exports no SetupKeyEvent: it is not a keyboard port"))
        << shown(r);
}

TEST(Demo, LoadsThePortLibraryTheProviderNames) {
    Folder f;
    // Both lines fit device 7. KEYLINE.DLL is present and would work, so an error that names
    // OTHERPORT.DLL proves that the line with the device number wins over the one with the star.
    f.write("DRVCONF.INI", "k_tolmar.dll * = KEYLINE.DLL\nk_tolmar.dll 7 = OTHERPORT.DLL\n");
    Folder::Result r = f.run("run --device 7");
    EXPECT_EQ(r.rc, 3u) << shown(r);
    EXPECT_TRUE(has(r.err, "error 3601: Can not load OTHERPORT.DLL, error=126")) << shown(r);
    f.copy_in(f.dir() + "KEYLINE.DLL", "OTHERPORT.DLL");
    // 0x7 is the same device in hexadecimal and must select the same line, now that a copy of the
    // port exists under the other name.
    r = f.run("run --device 0x7");
    EXPECT_EQ(r.rc, 0u) << shown(r);
    // The registry's names are padded to 14 columns: OTHERPORT.DLL has 13 characters and is
    // followed by one space, where KEYLINE.DLL with 11 is followed by three.
    EXPECT_TRUE(has(r.out, "OTHERPORT.DLL Keyboard port")) << r.out;
}

TEST(Demo, FindsTheSiblingsBesideADriverInAFolderOfItsOwn) {
    Folder f;
    std::string drivers = f.dir() + "drivers\\";
    CreateDirectoryA(drivers.c_str(), nullptr);
    // The files are moved and not copied. With a second set left beside kbdhost.exe, a sibling
    // found in the application's folder would hide a failure to look beside the driver.
    for (const char* file : {"k_tolmar.dll", "FAULTS32.DLL", "MODREG.DLL", "KEYSYNTH.DLL", "KEYSYNTH.INI", "DRVCONF.DLL",
                             "DRVCONF.INI", "KEYLINE.DLL", "KEYLINE.INI", "demo.keys"})
        MoveFileA((f.dir() + file).c_str(), (drivers + file).c_str());
    Folder::Result r = f.run("--driver drivers\\k_tolmar.dll run");
    EXPECT_EQ(r.rc, 0u) << r.out;
    EXPECT_TRUE(has(r.out, "Session opening (driver " + drivers + "k_tolmar.dll)")) << r.out;
    EXPECT_TRUE(has(r.out, "Text that came out:\n  12.00  [Enter]\n  Ab  [Enter]\n")) << r.out;

    r = f.run("--driver drivers\\k_tolmar.dll doctor");
    EXPECT_EQ(r.rc, 0u) << r.out;
    EXPECT_TRUE(has(r.out, "from " + drivers + "KEYLINE.DLL (the driver's folder)")) << r.out;
    // With the port gone from both places, doctor has to list where it looked, and the order
    // matters: the driver's folder first, then the application's. The expected text ends in a
    // comma because further places follow.
    DeleteFileA((drivers + "KEYLINE.DLL").c_str());
    r = f.run("--driver drivers\\k_tolmar.dll doctor");
    EXPECT_EQ(r.rc, 1u) << r.out;
    EXPECT_TRUE(has(r.out, "looked in " + drivers + "KEYLINE.DLL (the driver's folder), " + f.dir() +
                               "KEYLINE.DLL (the application's folder), "))
        << r.out;
    kt_test::remove_folder(drivers);
}

TEST(Doctor, PassesTheLaidOutFolder) {
    Folder f;
    Folder::Result r = f.run("doctor");
    EXPECT_EQ(r.rc, 0u) << shown(r);
    for (const char* line : {"ok   31 keys, every KeyId unique", "ok   no two keys overlap",
                             "ok   zero key 0x0700 and double-zero key 0x0701 present",
                             "acquisitions: through the registry", "answers for k_tolmar.dll, device 0: \"KEYLINE.DLL\"",
                             "A session can open here."})
        EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
    expect_lf_lines(r.out);
}

TEST(Doctor, ReportsEachBadSettingAndScriptLineWithItsFileAndFails) {
    Folder f;
    f.write("KEYLINE.INI", "\xEF\xBB\xBF# port\nkey_delay = -5\nfrobnicate = yes\nscript = demo.keys\n");
    f.write("KEYSYNTH.INI", "output = printer\n");
    f.write("DRVCONF.INI", "\xEF\xBB\xBFk_tolmar.dll * = KEYLINE.DLL\n");
    // The literal is split after the mark because a hexadecimal escape takes every hex digit that
    // follows: "\xBF1" would be read as one escape and swallow the 1.
    f.write("demo.keys", "\xEF\xBB\xBF" "1 2\n3 Q9\n");
    Folder::Result r = f.run("doctor");
    EXPECT_EQ(r.rc, 8u) << r.out;
    // The same problem is reported twice in two forms: with the full path on stderr, and with the
    // bare file name after FAIL in the report on stdout.
    EXPECT_TRUE(has(r.err, "kbdhost: " + f.dir() + "KEYSYNTH.INI line 1: output 'printer' is not one of")) << r.err;
    EXPECT_TRUE(has(r.err, "kbdhost: the port's script " + f.dir() + "demo.keys line 2: unknown key 'Q9'\n")) << r.err;
    for (const char* line :
         {"FAIL KEYLINE.INI line 2: key_delay '-5' is not a whole number from 0 to 10000; the default 40 applies",
          "FAIL KEYLINE.INI line 3: unknown setting 'frobnicate'; ignored",
          "FAIL KEYSYNTH.INI line 1: output 'printer' is not one of console, none, live",
          "FAIL demo.keys line 2: unknown key 'Q9'", "DRVCONF.INI   ok", "FAULTS32.INI  ok",
          "answers for k_tolmar.dll, device 0: \"KEYLINE.DLL\"", "A session would not work here"})
        EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
}

TEST(Doctor, NamesWhatIsMissing) {
    Folder f;
    f.remove("MODREG.DLL");
    f.copy_in(std::string(KT_VARIANTS_PATH) + "\\no_SetupShiftKeys\\KEYLINE.DLL", "KEYLINE.DLL");
    Folder::Result r = f.run("doctor");
    // Exit 1 comes from the entry point the port lacks. The absent registry is optional and only
    // changes how libraries are acquired, from the registry to plain LoadLibraryA.
    EXPECT_EQ(r.rc, 1u) << shown(r);
    EXPECT_TRUE(has(r.out, "MODREG.DLL    library registry: ABSENT (optional)")) << r.out;
    EXPECT_TRUE(has(r.out, "acquisitions: plain LoadLibraryA")) << r.out;
    EXPECT_TRUE(has(r.out, "KEYLINE.DLL   keyboard port: present, MISSING SetupShiftKeys")) << r.out;

    Folder g;
    g.remove("KEYLINE.DLL");
    g.remove("FAULTS32.DLL");
    r = g.run("doctor");
    EXPECT_EQ(r.rc, 1u) << shown(r);
    // k_tolmar.dll itself is there, but it imports FAULTS32.DLL, and Windows gives error 126 for
    // both situations. The report therefore has to name the import and not the driver as what
    // cannot be found.
    EXPECT_TRUE(has(r.out, "  FAIL " + g.dir() + "k_tolmar.dll does not load: error 126 (")) << r.out;
    EXPECT_TRUE(has(r.out, "; it imports FAULTS32.DLL, in neither " + g.dir() + " nor ")) << r.out;
    EXPECT_TRUE(has(r.out, "KEYLINE.DLL   keyboard port: ABSENT")) << r.out;
    EXPECT_TRUE(has(r.out, "Init would fail: error 3601")) << r.out;

    // An empty folder, named as "." from inside it: the driver itself is what is missing.
    std::string empty = kt_test::fresh_folder("kt_empty");
    r = f.run("doctor .", empty);
    EXPECT_EQ(r.rc, 1u) << shown(r);
    EXPECT_TRUE(has(r.out, "The driver's description (" + empty + "k_tolmar.dll)\n  FAIL " + empty +
                               "k_tolmar.dll does not exist\nSibling libraries beside " + empty + "\n")) << r.out;
    // With the driver file itself absent there are no imports to explain, so that remark must not
    // appear.
    EXPECT_FALSE(has(r.out, "which it imports")) << r.out;
    kt_test::remove_folder(empty);
}

TEST(Doctor, HeadingNamesTheDriverGivenWithDriver) {
    Folder f, g;
    // Both folders hold a k_tolmar.dll. The host of f checks the driver of g, so a heading with
    // f's path would show that --driver had been ignored.
    Folder::Result r = f.run("--driver \"" + g.dir() + "k_tolmar.dll\" doctor");
    EXPECT_EQ(r.rc, 0u) << shown(r);
    EXPECT_TRUE(has(r.out, "The driver's description (" + g.dir() + "k_tolmar.dll)\n  ok ")) << r.out;
}

TEST(Layout, WritesEachFormatWithKeyIdsAndLegends) {
    Folder f;
    Folder::Result json = f.run("--legends k_tolmar.json layout json");
    // The numbers can be checked against each other: 1539 is 0x0603, row 6 and column 3. With a
    // unit of 135, x is 3 x 135 = 405 and y is 6 x 135 = 810. The height of 270 is two rows, the
    // same as "h":2 in the kle format.
    EXPECT_TRUE(has(json.out, "{\"keyId\": 1539, \"row\": 6, \"column\": 3, \"x\": 405, \"y\": 810, \"width\": 135, "
                              "\"height\": 270, \"legend\": \"Enter\"}")) << json.out;
    Folder::Result kle = f.run("--legends k_tolmar.json layout kle");
    EXPECT_TRUE(has(kle.out, "[\"1\\n0x0600\",\"2\\n0x0601\",\"3\\n0x0602\",{\"h\":2},\"Enter\\n0x0603\"]")) << kle.out;
    EXPECT_TRUE(has(kle.out, "[\"0\\n0x0700\",\"00\\n0x0701\",\".\\n0x0703\"]")) << kle.out;
    Folder::Result svg = f.run("layout svg");
    EXPECT_TRUE(has(svg.out, "<g id=\"key-0x0703\">")) << svg.out;
    for (const Folder::Result* r : {&json, &kle, &svg}) {
        EXPECT_EQ(r->rc, 0u) << shown(*r);
        EXPECT_EQ(r->err, "");
        expect_lf_lines(r->out);
    }
}

TEST(Layout, DrawsAnyDriverFromWhatItReportsWithKeyIdsUnlessGivenLegends) {
    Folder f;
    Folder::Result json = f.run("--driver k_numpad.dll layout json");
    EXPECT_EQ(json.rc, 0u) << shown(json);
    // The pad is 4 units wide and 5 high, 4 x 135 = 540 and 5 x 135 = 675. Key 1024 is 0x0400, so
    // it stands in row 4 at y = 540, and its width of 270 covers two columns. Without a legends
    // file its KeyId serves as the legend.
    EXPECT_TRUE(has(json.out, "\"driver\": \"k_numpad.dll\",\n  \"width\": 540, \"height\": 675")) << json.out;
    EXPECT_TRUE(has(json.out, "\"zeroKey\": -1, \"doubleZeroKey\": -1")) << json.out;
    EXPECT_TRUE(has(json.out, "{\"keyId\": 1024, \"row\": 4, \"column\": 0, \"x\": 0, \"y\": 540, \"width\": 270, "
                              "\"height\": 135, \"legend\": \"0x0400\"}")) << json.out;
    Folder::Result text = f.run("--driver k_numpad.dll --legends k_numpad.json layout text");
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(has(text.out, "  |       0       |   .   |0x0303 |\n  |    0x0400     |0x0402 |       |\n")) << text.out;
    // The search starts at the last character but one, so it passes over the line feed that ends
    // the text and finds the one before the last line. That line must be the bottom border.
    std::size_t last_line = text.out.rfind('\n', text.out.size() - 2);
    EXPECT_EQ(text.out.substr(last_line + 1), "  +---------------+-------+-------+\n") << "five rows, no more";
    Folder::Result svg = f.run("--driver k_numpad.dll layout svg");
    // The view box leaves a margin of 5 on each side: 540 + 10 = 550 wide and 675 + 10 = 685 high,
    // starting at -5.
    EXPECT_TRUE(has(svg.out, "viewBox=\"-5 -5 550 685\"")) << svg.out;
    Folder::Result doctor = f.run("--driver k_numpad.dll doctor");
    // Having no double-zero key and no entry at the provider are both acceptable for a driver, so
    // doctor reports them and still ends with 0.
    EXPECT_EQ(doctor.rc, 0u) << shown(doctor);
    EXPECT_TRUE(has(doctor.out, "ok   no double-zero key: FixedZeros answers False")) << doctor.out;
    EXPECT_TRUE(has(doctor.out, "no answer for k_numpad.dll, device 0")) << doctor.out;
}

TEST(Layout, WarnsWhenTheLegendsAreForAnotherDriver) {
    Folder f;
    Folder::Result r = f.run("--driver k_numpad.dll --legends k_tolmar.json layout");
    // Legends for another model are a warning only: the layout is drawn and the exit code stays 0.
    // stderr is compared as a whole, so nothing else may be written there.
    EXPECT_EQ(r.rc, 0u) << shown(r);
    EXPECT_EQ(r.err, "kbdhost: warning: the legends of " + f.dir() +
                         "k_tolmar.json are for k_tolmar.dll, the loaded driver is k_numpad.dll\n");
}

TEST(Demo, OpensASessionWithAnotherModelUnderItsOwnName) {
    Folder f;
    f.write("pad.keys", "1 2 . 5 Enter\n");
    Folder::Result r = f.run("--driver k_numpad.dll run --script pad.keys");
    EXPECT_EQ(r.rc, 0u) << shown(r);
    EXPECT_TRUE(has(r.out, "DRVCONF.DLL has no answer for k_numpad.dll, device 0: the port library stays KEYLINE.DLL"))
        << r.out;
    EXPECT_TRUE(has(r.out, "Text that came out:\n  12.5  [Enter]\n")) << r.out;
    // The provider has to be asked under the name of the loaded driver. The k_tolmar.dll line
    // would give a port that works, so failing on OTHERPORT.DLL shows that the k_numpad.dll line
    // was used.
    f.write("DRVCONF.INI", "k_tolmar.dll * = KEYLINE.DLL\nk_numpad.dll * = OTHERPORT.DLL\n");
    r = f.run("--driver k_numpad.dll run --script pad.keys");
    EXPECT_EQ(r.rc, 3u) << shown(r);
    EXPECT_TRUE(has(r.out, "DRVCONF.DLL answers for k_numpad.dll, device 0: port library OTHERPORT.DLL")) << r.out;
    EXPECT_TRUE(has(r.err, "error 3601: Can not load OTHERPORT.DLL, error=126")) << shown(r);
}

// A fault in a sibling ends the host with its own code, naming the library, the
// place in it and the host's call under way, on stderr alone; also in the unload.
TEST(Crash, ASiblingsFaultIsReportedAsSuchWhereverItHappens) {
    Folder f;
    f.copy_in(std::string(KT_VARIANTS_PATH) + "\\crashing_generator\\KEYSYNTH.DLL", "KEYSYNTH.DLL");
    struct Case {
        const char* entry;
        std::string err;
    } cases[] = {
        {"Open", "kbdhost: KEYSYNTH.DLL crashed at Open+0x"},
        {"KeyEvent", "kbdhost: KEYSYNTH.DLL crashed at KeyEvent+0x"},
        {"Close", "kbdhost: KEYSYNTH.DLL crashed at Close+0x"},
    };
    // Matched to cases by index: Open faults during Init, KeyEvent while the script is typed on
    // another thread, and Close during the unload. The two lists have to be changed together.
    const std::string during[] = {") during the driver's Init\n", "), on another thread, during the script (",
                                  ") during the driver's unload ("};
    for (std::size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        // Set only around the run, so that each pass makes one entry point fault and later tests
        // see no trace of it.
        SetEnvironmentVariableA("KT_CRASH_IN", cases[i].entry);
        Folder::Result r = f.run("run");
        SetEnvironmentVariableA("KT_CRASH_IN", nullptr);
        EXPECT_EQ(r.rc, 10u) << cases[i].entry << "\n" << shown(r);
        EXPECT_EQ(r.err.find(cases[i].err), 0u) << shown(r);
        // The replacement library stores through a null pointer, hence a write and the address 0.
        EXPECT_TRUE(has(r.err, "(an access violation, exception 0xC0000005, writing 0x00000000")) << shown(r);
        EXPECT_TRUE(has(r.err, during[i])) << shown(r);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown(r);
        expect_lf_lines(r.out);
        EXPECT_FALSE(has(r.out, "Text that came out")) << "no result after a fault:\n" << r.out;
        // The first letter is left out so that "Exception" and "exception" are both caught.
        EXPECT_FALSE(has(r.out, "xception")) << "no crash dump on stdout:\n" << r.out;
    }
}

// A script plays to its end however long it takes, saying so while it waits;
// --timeout ends it with a code of its own and says why.
TEST(Demo, PlaysTheScriptToItsEndUnlessTimedOut) {
    Folder f;
    // The pause of 31000 ms lies between the two keys, so "a" is out long before "b". The run is
    // allowed 90 s here, well above the pause, and the wait is long enough for the progress
    // message at 10 s. It counts 2 characters: the a and the Enter.
    f.write("long.keys", "A Enter\npause 31000\nB Enter\n");
    Folder::Result r = f.run("run --script long.keys", "", 90000);
    EXPECT_EQ(r.rc, 0u) << shown(r);
    EXPECT_TRUE(has(r.out, "Text that came out:\n  a  [Enter]\n  b  [Enter]\n")) << r.out;
    EXPECT_TRUE(has(r.err, "kbdhost: still typing the script: 10 s so far, 2 characters typed\n")) << shown(r);

    // The limit of 2 s falls inside the pause. What was typed before it is still printed, the b
    // never comes, and the code is 11, so a caller can tell a timeout from a script that was
    // refused.
    r = f.run("run --script long.keys --timeout 2");
    EXPECT_EQ(r.rc, 11u) << shown(r);
    EXPECT_TRUE(has(r.out, "Text that came out:\n  a  [Enter]\n")) << r.out;
    EXPECT_FALSE(has(r.out, "  b")) << r.out;
    EXPECT_EQ(r.err, "kbdhost: the script " + f.dir() +
                         "long.keys was still playing after --timeout 2 s: stopped there, the driver unloaded\n");
}

// Output that cannot be written: exit 9 and the reason on stderr.
TEST(CommandLine, OutputThatCannotBeWrittenIsExit9WithItsReason) {
    Folder f;
    // The third member makes the handles inheritable; without it the host could not use the one it
    // is given as its stdout.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    for (int target = 0; target < 2; ++target) {
        for (const char* args : {"layout svg", "--help"}) {
            HANDLE read_end = nullptr, write_end = nullptr;
            if (target == 0) {  // a pipe whose reader has gone
                ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
                // Closed before the host starts. While any read end is open, small writes would
                // simply be held in the pipe's buffer and succeed.
                CloseHandle(read_end);
            } else {  // a full disk
                // Under Wine drive Z: is the root of the Unix file system, and its /dev/full fails
                // each write as a full disk does.
                write_end = CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                        nullptr);
                ASSERT_NE(write_end, INVALID_HANDLE_VALUE);
            }
            Folder::Result r = f.run(args, "", 60000, write_end);
            CloseHandle(write_end);
            EXPECT_EQ(r.rc, 9u) << args << "\n" << shown(r);
            // The reason has to reach stderr even though stdout is unusable, and it must come
            // first. Both a command's result and the help text are tried, since each is written to
            // stdout.
            EXPECT_EQ(r.err.find("kbdhost: stdout cannot be written: error "), 0u) << args << "\n" << shown(r);
            EXPECT_TRUE(has(r.err, "; the results are incomplete\n")) << shown(r);
        }
    }
}

// A library this 32-bit host cannot load is named for what it is, not as a missing module.
TEST(Driver, AForeignFileIsNamedForWhatItIs) {
    Folder f;
    std::ifstream in(f.dir() + "k_tolmar.dll", std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Makes sure that the 4 bytes read at 0x3C lie inside the file. They hold the offset of the PE
    // header.
    ASSERT_GT(image.size(), 0x200u);
    std::uint32_t pe = 0;
    std::memcpy(&pe, image.data() + 0x3C, sizeof pe);
    // The two bytes changed below are at pe + 4 and pe + 5, so the file must be longer than pe + 6
    // for both to exist. They follow the 4-byte signature "PE" and its two zeros.
    ASSERT_LT(pe + 6, image.size());
    std::string wide = image;
    // The machine number 0x8664 is stored with its low byte first. Only this field is changed, so
    // the file keeps a valid PE header and has to be told apart from text.dll, which has none.
    wide[pe + 4] = '\x64', wide[pe + 5] = '\x86';  // the file header's machine: x86-64
    f.write("wide.dll", wide);
    f.write("text.dll", "not a library\n");
    const struct {
        const char* file;
        const char* kind;
    } cases[] = {{"wide.dll", "it is a 64-bit (x86-64) DLL; this host and its driver are 32-bit"},
                 {"text.dll", "it is not a Windows DLL (no PE header)"}};
    for (const auto& c : cases) {
        Folder::Result r = f.run(std::string("--driver ") + c.file + " layout");
        EXPECT_EQ(r.rc, 5u) << shown(r);
        EXPECT_TRUE(has(r.err, "kbdhost: cannot use the driver: " + f.dir() + c.file + " does not load: error ")) << shown(r);
        EXPECT_TRUE(has(r.err, c.kind)) << shown(r);
        // The system's text for a bad executable contains the placeholder %1 for the file name. It
        // must be filled in or replaced, never shown to the user.
        EXPECT_FALSE(has(r.err, "%1")) << shown(r);
    }
}

// The provider's answer in each form a name can take, resolved by the one rule:
// doctor names the file the driver then loads (run shows it among the registry's
// records), or where the driver looks when no file is there (run fails to load it).
TEST(Doctor, NamesTheFileTheDriverLoadsForEachFormOfTheProvidersAnswer) {
    Folder f;
    const std::string dir = f.dir(), sub = dir + "ports\\";
    // This folder lies in the root of the drive, outside the test's own folder, so the process id
    // keeps two test runs from sharing it.
    const std::string root_name = "kt_root_ports_" + std::to_string(GetCurrentProcessId());
    const std::string root = dir.substr(0, 2) + "\\" + root_name + "\\";
    // A port reads its settings beside its own file, so each folder with a copy of the port also
    // gets KEYLINE.INI and the script. The copy is named PORT.DLL so that the KEYLINE.DLL in the
    // main folder cannot be taken for it.
    for (const std::string& folder : {sub, root}) {
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const char* file : {"KEYLINE.INI", "demo.keys"})
            CopyFileA((dir + file).c_str(), (folder + file).c_str(), FALSE);
        CopyFileA((dir + "KEYLINE.DLL").c_str(), (folder + "PORT.DLL").c_str(), FALSE);
    }
    struct Case {
        std::string answer;
        std::string file;  // the file the driver loads, with its place; empty: none
        std::string looked_in;
    };
    // The first four answers lead to a file: a bare name, a relative path, a path from the root of
    // the drive and a full path. The last three lead to none. "ports\.\..\PORT.DLL" folds to
    // PORT.DLL in the driver's folder, where no such file was placed. Only the bare name has
    // further places to look, hence its closing comma.
    const Case cases[] = {
        {"KEYLINE.DLL", dir + "KEYLINE.DLL (the driver's folder)", ""},
        {"ports\\PORT.DLL", sub + "PORT.DLL (the driver's folder)", ""},
        {"\\" + root_name + "\\PORT.DLL", root + "PORT.DLL (the root of the driver's drive)", ""},
        {root + "PORT.DLL", root + "PORT.DLL (as named)", ""},
        {"\\ports\\PORT.DLL", "", dir.substr(0, 2) + "\\ports\\PORT.DLL (the root of the driver's drive)"},
        {"ports\\.\\..\\PORT.DLL", "", dir + "PORT.DLL (the driver's folder)"},
        {"PORT.DLL", "", dir + "PORT.DLL (the driver's folder), "},
    };
    for (const Case& c : cases) {
        f.write("DRVCONF.INI", "k_tolmar.dll * = " + c.answer + "\n");
        // Both commands run on the same settings, so what doctor predicts is compared with what
        // the driver then does.
        Folder::Result doctor = f.run("doctor"), run = f.run("run");
        if (!c.file.empty()) {
            EXPECT_TRUE(has(doctor.out, "keyboard port: present, every entry point exported")) << c.answer << "\n" << doctor.out;
            EXPECT_TRUE(has(doctor.out, "\n                from " + c.file + "\n")) << c.answer << "\n" << doctor.out;
            EXPECT_EQ(run.rc, 0u) << c.answer << "\n" << shown(run);
            // Cuts the note about the place: "...PORT.DLL (as named)" becomes the plain path,
            // which is how the registry's record shows it.
            std::string path = c.file.substr(0, c.file.find(" ("));
            EXPECT_TRUE(has(run.out, "Keyboard port                        " + path + "\n")) << c.answer << "\n" << run.out;
        } else {
            EXPECT_EQ(doctor.rc, 1u) << c.answer << "\n" << shown(doctor);
            EXPECT_TRUE(has(doctor.out, "keyboard port: ABSENT\n                looked in " + c.looked_in))
                << c.answer << "\n" << doctor.out;
            EXPECT_EQ(run.rc, 3u) << c.answer << "\n" << shown(run);
            EXPECT_TRUE(has(run.err, "error 3601: Can not load " + c.answer + ", error=126")) << shown(run);
        }
    }
    kt_test::remove_folder(sub);
    // The Folder's destructor knows only its own folder, so the one in the drive's root has to be
    // removed here.
    kt_test::remove_folder(root);
}

// What the settings choose is either played or refused: a setting that cannot apply
// and a configured script that cannot play fail run and doctor with exit 8 and the
// reason on stderr; --script against a live source in the settings is stated.
TEST(Demo, SettingsThatCannotApplyFailRunAndDoctor) {
    struct Case {
        const char* keyline_ini;
        const char* run;
        // The two codes are kept apart because they differ for source = live: doctor accepts it
        // with 0, as a session can open with it, while a plain run refuses it with 8 because it
        // needs a script.
        DWORD run_rc, doctor_rc;
        std::string err;  // in run's stderr
        std::string out;  // in run's stdout
    };
    Folder f;
    const std::string ini = f.dir() + "KEYLINE.INI";
    const Case cases[] = {
        {"script = unk.keys\n", "run", 8, 8, "kbdhost: KEYLINE.DLL: script " + f.dir() + "unk.keys line 1: unknown key 'Foo'\n", ""},
        {"script = none.keys\n", "run", 8, 8, "kbdhost: KEYLINE.DLL: script " + f.dir() + "none.keys cannot be read: ", ""},
        {"key_delay = -5\n", "run", 8, 8, "kbdhost: " + ini + " line 1: key_delay '-5' is not a whole number", ""},
        {"source = live\n", "run", 8, 0, "kbdhost: " + ini + " sets source = live, and run types a script", ""},
        {"source = live\n", "run --script demo.keys", 0, 0, "",
         "  " + ini + " sets source = live: --script plays " + f.dir() + "demo.keys in its place\n"},
    };
    f.write("unk.keys", "A Foo Enter\n");
    for (const Case& c : cases) {
        // Each row replaces the whole file, so no setting carries over from the row before. Keys
        // that are not named fall back to their defaults.
        f.write("KEYLINE.INI", c.keyline_ini);
        Folder::Result run = f.run(c.run), doctor = f.run("doctor");
        EXPECT_EQ(run.rc, c.run_rc) << c.keyline_ini << shown(run);
        EXPECT_EQ(doctor.rc, c.doctor_rc) << c.keyline_ini << shown(doctor);
        if (c.run_rc == 8) {
            EXPECT_EQ(run.err.find(c.err), 0u) << shown(run);
            // The leading line feed requires a line before this one, so the closing message cannot
            // stand alone without the reason that it refers to.
            EXPECT_TRUE(has(run.err, "\nkbdhost: the settings above cannot apply: no session was opened\n")) << shown(run);
            EXPECT_FALSE(has(run.out, "Init:")) << run.out;
        } else {
            EXPECT_EQ(run.err, "") << shown(run);
            // --script overrides the live source, and that is stated on stdout as information,
            // which is why stderr has to be empty.
            EXPECT_TRUE(has(run.out, c.out)) << run.out;
            EXPECT_TRUE(has(run.out, "Text that came out:\n  12.00  [Enter]\n")) << run.out;
        }
        if (c.doctor_rc == 8) {
            EXPECT_NE(doctor.err, "") << "the reason on stderr too\n" << shown(doctor);
        }
    }
}

}  // namespace
