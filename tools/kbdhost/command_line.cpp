// kbdhost, the demo host: its command line. One table of options, read by
// getopt_long, and one rule for every value.
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "exit_codes.h"
#include "output.h"
#include "text.h"
#include "text.h"

namespace kbdhost {
namespace {

// The commands an option belongs to.
enum Scope : unsigned { kDemo = 1, kLayout = 2, kRun = 4, kDoctor = 8, kAny = 15 };

// While the options are read, only none is told from the others: path and number both require a
// value, and read_command_line picks the conversion by option.
enum class Value { none, path, number };

// One row feeds getopt_long's table, the error messages, the scope check and the help text. What
// an option sets in the Invocation is a separate branch in read_command_line, so a new row needs
// one there too.
struct Option {
    const char* name;  // without its leading "--"
    Value value;
    const char* shown;  // the value as --help names it
    // Completes "--device needs ...", so it carries its own article.
    const char* needs;  // the value in words, for a message
    // Scope bits joined with |: kRun | kDoctor is 12.
    unsigned scope;
    const char* help;  // its lines in --help; a line break continues under the first
};

// Every option of every command. An option that belongs to the whole program
// (such as a --version) is one more row here, with scope kAny.
const Option kOptions[] = {
    {"driver", Value::path, "PATH", "a path to the driver", kAny, "load the driver from PATH (any command)"},
    {"legends", Value::path, "LAYOUT.json", "a layout file", kAny,
     "the key legends from the driver's layout file (installed beside\nit); without it each key shows its KeyId"},
    {"script", Value::path, "FILE", "a script file", kRun, "run: type FILE, not the port's own script (KEYLINE.INI)"},
    {"device", Value::number, "N", "a device number", kRun | kDoctor,
     "run, doctor: the device (InitDevice N; Init for 0, the default)"},
    {"trace", Value::none, "", "", kRun, "run: show every key event as it passes port, driver and generator"},
    {"stop-early", Value::none, "", "", kRun,
     "run: unload the driver while the script is still typing, and check\nthat no key event arrives after the port's "
     "ResetKeyEvent"},
    {"live", Value::none, "", "", kRun, "run: the desktop's keyboard and a window, not a script"},
    {"seconds", Value::number, "N", "a number of seconds", kRun,
     "run --live: close the window after N seconds (otherwise its Close\nbutton)"},
    {"timeout", Value::number, "N", "a number of seconds", kRun,
     "run: stop the script and fail when it still plays after N seconds;\notherwise run waits for its end"},
    {"help", Value::none, "", "", kAny, "this text (also -h, and the command help)"},
    {"version", Value::none, "", "", kAny, "print the release's version: \"kbdhost VERSION\""},
};

// A word of the command line in a message: quoted, control characters shown, a long one cut.
std::string said(const std::string& word) { return kt_service::quoted(word); }

// The row index is added to this: --device, at index 3, comes back as 259.
constexpr int kFirstOption = 256;  // getopt_long's value for kOptions[0]; single characters stay below
constexpr std::size_t kHelpColumn = 31;

// Gives null for whatever is not a row: 'h', ':', '?' and an optopt of 0 all lie below
// kFirstOption. Their subtraction wraps to a huge index, but the first comparison already rejects
// them.
const Option* option_of(int value) {
    std::size_t i = static_cast<std::size_t>(value - kFirstOption);
    return value >= kFirstOption && i < std::size(kOptions) ? &kOptions[i] : nullptr;
}

// Returns the row itself, not a copy, because callers compare addresses to recognise an option.
// The name must be spelled as in the table; any other yields the first row.
const Option& named(const char* name) {
    for (const Option& o : kOptions)
        if (std::string(o.name) == name) return o;
    return kOptions[0];
}

// Called only after the scope check, so an option the command does not have is reported as such
// before its text is judged as a number.
std::uint32_t number(const Option& o, const std::string& text) {
    std::uint32_t value = 0;
    if (!kt_service::parse_number(text, 0xFFFFFFFFu, value))  // the services' one number rule, also DRVCONF's
        throw UsageError{format("--%s needs a number (decimal, or hexadecimal with 0x), not %s", o.name, said(text).c_str())};
    return value;
}

const char* name_of(Command c) {
    switch (c) {
    case Command::layout: return "layout";
    case Command::run: return "run";
    case Command::doctor: return "doctor";
    default: return "kbdhost without a command";
    }
}

// help and version return before this is asked, so the default stands for the demo.
unsigned scope_of(Command c) {
    switch (c) {
    case Command::layout: return kLayout;
    case Command::run: return kRun;
    case Command::doctor: return kDoctor;
    default: return kDemo;
    }
}

struct Given {
    const Option* option;
    std::string value;
};

// The options in the order given, each checked on its own; what depends on the
// command is checked once the command is known.
struct Reading {
    std::vector<Given> given;
    std::vector<std::string> words;  // what is not an option: the command and its arguments
    std::string problem;             // the first option that is wrong in itself
    std::string unknown;             // the first option no command has
    bool help = false;
    bool version = false;
};

// Throws nothing for a wrong option but records it: a later --help must still win, and the message
// for an unknown option names the command, which may come after it.
Reading read_options(int argc, char** argv) {
    std::vector<::option> table;
    for (std::size_t i = 0; i < std::size(kOptions); ++i)
        table.push_back({kOptions[i].name, kOptions[i].value == Value::none ? no_argument : required_argument, nullptr,
                         kFirstOption + static_cast<int>(i)});
    // getopt_long finds the end of the table by this row of zeros.
    table.push_back({nullptr, 0, nullptr, 0});
    Reading r;
    auto problem = [&r](const std::string& text) {
        if (r.problem.empty()) r.problem = text;
    };
    // Keeps getopt_long from printing messages of its own; the wording comes from here.
    opterr = 0;
    // getopt's position is global, so it is set back to the first argument.
    optind = 1;
    // The leading ':' in the short options makes a missing value come back as ':' rather than '?'.
    // Long names may be shortened while they stay unique: --tr is --trace.
    for (int c; (c = getopt_long(argc, argv, ":h", table.data(), nullptr)) != -1;) {
        const Option* o = c == 'h' ? &named("help") : option_of(c);
        const Option* at_fault = option_of(optopt);  // with ':' or '?': a known option given a wrong value
        // An option that takes no value can only be at fault by having been given one, as in
        // --trace=1, so either code leads to the same message.
        if ((c == ':' || c == '?') && at_fault && at_fault->value == Value::none) {
            problem(format("--%s takes no value", at_fault->name));
        } else if (c == ':') {
            problem(at_fault ? format("--%s needs %s", at_fault->name, at_fault->needs)
                             : format("%s needs a value", argv[optind - 1]));
        } else if (!o) {
            // An unknown single letter is left in optopt, so -x is reported as "-x" even from
            // within a group of letters. For an unknown long option optopt holds no character, and
            // the argument is shown as typed.
            if (r.unknown.empty()) r.unknown = optopt > 0 && optopt < 128 ? format("-%c", optopt) : argv[optind - 1];
        } else if (o == &named("help")) {
            r.help = true;
        } else if (o == &named("version")) {
            r.version = true;
        } else {
            // optarg is null for an option without a value, and a std::string must not be built
            // from null.
            std::string value = o->value == Value::none ? "" : optarg;
            for (const Given& g : r.given)
                if (g.option == o) problem(format("--%s is given twice", o->name));
            // getopt_long takes the next argument as the value whatever it looks like: in
            // "--script --trace" the value is "--trace". The '-' rule turns that into a message
            // about the forgotten value. Testing for empty first covers "--script=".
            if (o->value != Value::none && value.empty()) problem(format("--%s needs %s, not an empty value", o->name, o->needs));
            else if (o->value != Value::none && value[0] == '-')
                problem(format("--%s needs %s, not %s: a value may not begin with '-'", o->name, o->needs, said(value).c_str()));
            // Added even when a problem was noted; read_command_line throws the problem before it
            // looks at this list.
            r.given.push_back({o, value});
        }
    }
    // getopt_long moves the words that are not options behind the options as it goes, so "run
    // --trace x" leaves "run" and "x" here, in their order.
    for (int i = optind; i < argc; ++i) r.words.emplace_back(argv[i]);
    return r;
}

}  // namespace

// The order of the checks decides which message a user sees: help, version, an unknown command, an
// option wrong in itself, an unknown option, then scope and value of each option in turn, and last
// what the command demands of its arguments and combinations. The first failure throws.
Invocation read_command_line(int argc, char** argv) {
    Reading r = read_options(argc, argv);
    Invocation inv;
    // Help comes before every error, so "--nope --help" shows the help.
    if (r.help || (!r.words.empty() && r.words[0] == "help")) {
        inv.command = Command::help;
        return inv;
    }
    if (r.version) {
        inv.command = Command::version;
        return inv;
    }
    // With no word at all the command stays at its default, the demo.
    if (!r.words.empty()) {
        const std::string& cmd = r.words[0];
        if (cmd == "layout") inv.command = Command::layout;
        else if (cmd == "run") inv.command = Command::run;
        else if (cmd == "doctor") inv.command = Command::doctor;
        else throw UsageError{format("unknown command %s (layout, run or doctor)", said(cmd).c_str())};
    }
    const char* command = name_of(inv.command);
    if (!r.problem.empty()) throw UsageError{r.problem};
    if (!r.unknown.empty()) throw UsageError{format("%s has no option %s", command, said(r.unknown).c_str())};

    for (const Given& g : r.given) {
        const Option& o = *g.option;
        // No common bit means the option is not the command's: --script (4) with doctor (8) gives
        // 0, while --device (12) with doctor gives 8.
        if (!(o.scope & scope_of(inv.command))) throw UsageError{format("%s has no option '--%s'", command, o.name)};
        // Paths are made full here, and numbers parsed, only for options that passed the scope
        // check.
        if (&o == &named("driver")) inv.driver = full_path(g.value);
        else if (&o == &named("legends")) inv.legends = full_path(g.value);
        else if (&o == &named("script")) inv.script = full_path(g.value);
        else if (&o == &named("device")) inv.device = number(o, g.value);
        else if (&o == &named("seconds")) inv.seconds = number(o, g.value);
        else if (&o == &named("timeout")) inv.timeout = number(o, g.value);
        else if (&o == &named("trace")) inv.trace = true;
        else if (&o == &named("stop-early")) inv.stop_early = true;
        else if (&o == &named("live")) inv.live = true;
    }
    // Drops the command word. Without words both iterators are the end, since begin() + 1 would
    // lie past it.
    const std::vector<std::string> args(r.words.empty() ? r.words.end() : r.words.begin() + 1, r.words.end());
    switch (inv.command) {
    case Command::layout:
        if (args.size() > 1) throw UsageError{format("layout takes one format, not also %s", said(args[1]).c_str())};
        // Without an argument the default "text" stays and passes the check below.
        if (!args.empty()) inv.layout_format = args[0];
        if (inv.layout_format != "text" && inv.layout_format != "svg" && inv.layout_format != "json" &&
            inv.layout_format != "kle")
            throw UsageError{format("unknown layout format %s (text, svg, json or kle)", said(inv.layout_format).c_str())};
        break;
    case Command::run: {
        if (!args.empty())
            throw UsageError{format("run takes no argument %s (a script is --script FILE)", said(args[0]).c_str())};
        // Whether an option was given cannot be read from its value, because 0 is also the
        // default: "--seconds 0" without --live must still be refused.
        bool seconds_given = false, timeout_given = false;
        for (const Given& g : r.given) {
            seconds_given = seconds_given || g.option == &named("seconds");
            timeout_given = timeout_given || g.option == &named("timeout");
        }
        if (seconds_given && !inv.live) throw UsageError{"--seconds is for run --live"};
        if (inv.live) {
            // Names the first option that clashes; "--timeout" is just what remains, and is used
            // only if the test below finds a clash.
            const char* extra = inv.stop_early ? "--stop-early" : !inv.script.empty() ? "--script" : "--timeout";
            if (inv.stop_early || !inv.script.empty() || timeout_given)
                throw UsageError{format("run --live takes no %s", extra)};
        }
        if (inv.stop_early && timeout_given) throw UsageError{"run --stop-early takes no --timeout"};
        // In the Invocation 0 means no limit, so an explicit 0 is refused rather than turned into
        // an endless wait.
        if (timeout_given && inv.timeout == 0) throw UsageError{"--timeout needs a number of seconds above 0"};
        break;
    }
    case Command::doctor:
        if (args.size() > 1) throw UsageError{format("doctor checks one folder, not also %s", said(args[1]).c_str())};
        // An empty folder in the Invocation stands for kbdhost's own, so an empty argument may not
        // pass for one.
        if (!args.empty() && args[0].empty()) throw UsageError{"doctor needs a folder, not an empty argument"};
        if (!args.empty()) inv.folder = full_path(args[0]);
        break;
    default:
        break;
    }
    return inv;
}

// The options and exit codes are generated from their lists; the usage of each command is fixed
// text and must be kept in step by hand.
std::string help_text() {
    std::string text =
        "kbdhost: a demo host for the keyboard drivers of this codebase (k_tolmar.dll, the 31-key POS\n"
        "keyboard, unless --driver names another). It loads the driver (beside kbdhost, or --driver PATH)\n"
        "and the sibling libraries beside it, and draws the keyboard from what the driver's GetKeys and\n"
        "FixedZeros report.\n"
        "\n"
        "  kbdhost                      draw the keyboard, open a session, type the port's script (traced)\n"
        "  kbdhost layout [FORMAT]      the keyboard as GetKeys reports it; FORMAT: text (a drawing with\n"
        "                               each key's KeyId, and its legend with --legends; the default),\n"
        "                               svg, json (KeyId, row, matrix column, x, y, width, height per key,\n"
        "                               the zero and double-zero KeyIds), kle (the layout editor's JSON);\n"
        "                               the size is the keys' bounding box\n"
        "  kbdhost run [--script FILE] [--device N] [--trace] [--stop-early | --timeout N]\n"
        "                               open a session (InitDevice N; Init for 0) and type a keystroke\n"
        "                               script: FILE, or the port's own (KEYLINE.INI)\n"
        "  kbdhost run --live [--seconds N] [--device N] [--trace]\n"
        "                               a window with the keyboard: the desktop's keyboard goes through\n"
        "                               the port's low-level hook, the driver and the generator, which\n"
        "                               types into the window; its keys light while down\n"
        "  kbdhost doctor [FOLDER] [--device N]\n"
        "                               check the driver's description, then each sibling library in\n"
        "                               FOLDER (default: kbdhost's own): present, entry points, registry\n"
        "                               or plain path, what the provider answers for device N;\n"
        "                               then each settings file and the port's script, line by line\n"
        "\n"
        "Options (each given once; a value may not be empty nor begin with '-': write .\\-name for such a file):\n";
    for (const Option& o : kOptions) {
        std::string head = format("  --%s%s%s", o.name, *o.shown ? " " : "", o.shown);
        // Pads to the help column, with at least one blank after a head that reaches it: "
        // --driver PATH" is 15 characters and grows to 31.
        head.resize(std::max(head.size() + 1, kHelpColumn), ' ');
        std::string lines = o.help, indent(kHelpColumn, ' ');
        // Indents each continued line to the help column. The position then steps over the break
        // and the 31 blanks just inserted, 32 in all.
        for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += 1 + indent.size())
            lines.insert(at + 1, indent);
        text += head + lines + "\n";
    }
    text += "  N                            a decimal number, or hexadecimal with 0x\n"
            "\n"
            "Results go to stdout, errors to stderr. Exit codes:\n";
// Handed to the exit code list as a macro, to add one line of help per code; it is undefined again
// right after.
#define KBDHOST_EXIT_HELP_(name, code, meaning) text += format("  %d %s\n", code, meaning);
    KBDHOST_EXIT_CODES(KBDHOST_EXIT_HELP_)
#undef KBDHOST_EXIT_HELP_
    return text;
}

}  // namespace kbdhost
