// The whole life of the driver against every fault of its siblings, one child host process per row.
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/sibling_interfaces.h"
#include "host.h"

namespace {

using kt_test::Calls;

// One child process and what its log must show. A library entry reads "LIB/variant" and picks the
// double to put in the scenario, so a sibling with no entry is absent. The last three fields are
// independent of each other: Init can give 0 while key events still reach the generator.
struct Row {
    std::string name;
    std::vector<std::string> libraries;
    std::vector<std::string> knobs;  // fault_host's knob=value arguments
    std::string init;                // what the host saw of Init: "1", "0" or "raised"
    // True means exactly three KEYSYNTH.KeyEvent calls, the number fault_host relays by default;
    // false means none at all.
    bool events_reach_generator;
    // Whether the log holds at least one "Can not load" report with code 3601, whichever library
    // it names.
    bool reports_3601;
};

// Builds the hand-written rows first, then adds one generated row for each entry point that can be
// missing. An entry point added to the interfaces therefore gets a row by itself, with the default
// outcome unless outcomes names it.
std::vector<Row> rows() {
    using kt_test::full_scenario;
    using kt_test::scenario_with;
    // "Open gives 0" expects Init 0 and yet three key events, because fault_host relays whenever a
    // key event routine was handed over, whatever Init returned. "no port" is the reverse: Init
    // gives 1, but there is no port to take the routine, so no event arrives and 3601 is reported.
    std::vector<Row> table = {
        {"all present", full_scenario(), {}, "1", true, false},
        {"raise asked but no error", full_scenario(), {"error_flags=2"}, "1", true, false},
        {"no registry", scenario_with("MODREG", ""), {}, "1", true, false},
        {"no port", scenario_with("KEYLINE", ""), {}, "1", false, true},
        {"no generator", scenario_with("KEYSYNTH", ""), {}, "0", false, false},
        {"no provider", scenario_with("DRVCONF", ""), {}, "1", true, false},
        {"only the error service", {}, {}, "0", false, true},
        {"registry answers 0", full_scenario(), {"registry_result=0"}, "0", false, true},
        {"registry answers -1", full_scenario(), {"registry_result=-1"}, "0", false, true},
        {"registry gives a null record", full_scenario(), {"null_record=1"}, "0", false, true},
        {"registry release fails", full_scenario(), {"unregister_result=0"}, "1", true, false},
        {"registry with only UnRegisterDLL", scenario_with("MODREG", "only_UnRegisterDLL"), {}, "1", true, false},
        {"provider answers False", full_scenario(), {"provider_answer=0"}, "1", true, false},
        {"provider gives an empty name", full_scenario(), {"provider_answer=1", "provider_value="}, "1", false, true},
        {"provider gives a 255-character name", full_scenario(), {"provider_answer=1", "provider_value_length=255"}, "1",
         false, true},
        {"provider names a missing library", full_scenario(), {"provider_answer=1", "provider_value=NOSUCH.DLL"}, "1",
         false, true},
        {"provider names another port",
         [] {
             // Adds the second port and keeps KEYLINE in place, so the name the provider gives
             // decides between two ports that are both present.
             auto l = full_scenario();
             l.push_back("OTHERPORT/full");
             return l;
         }(),
         {"provider_answer=1", "provider_value=OTHERPORT.DLL"}, "1", true, false},
        {"Open gives 0", full_scenario(), {"generator_handle=0"}, "0", true, false},
        {"handle with a zero low byte", full_scenario(), {"generator_handle=0x100"}, "1", true, false},
        {"no port, service raises", scenario_with("KEYLINE", ""), {"error_flags=2"}, "raised", false, true},
        {"missing named port, service raises", full_scenario(),
         {"provider_answer=1", "provider_value=NOSUCH.DLL", "error_flags=0x42"}, "raised", false, true},
        {"no registry and no port, service raises",
         {"KEYSYNTH/full", "DRVCONF/full"}, {"error_flags=2"}, "raised", false, true},
        {"registry answers 0, service raises", full_scenario(), {"registry_result=0", "error_flags=2"}, "raised", false,
         true},
        {"nothing but the error service, which raises", {}, {"error_flags=2"}, "raised", false, true},
        {"no generator and no port", {"MODREG/full", "DRVCONF/full"}, {}, "0", false, true},
        {"Open gives 0 and no port, service raises", scenario_with("KEYLINE", ""),
         {"generator_handle=0", "error_flags=2"}, "raised", false, true},
    };
    // Each entry point of each late-bound sibling missing, one at a time, as the interfaces list
    // them; what the driver does without one is this table's, and Init True with the key events
    // reaching the generator is the rule for every entry point not named here.
    struct Outcome {
        const char* lib;
        const char* entry;
        const char* init;
        bool events;
    };
    // The exceptions to the default of Init 1 with events arriving. Without KEYSYNTH.Open, for
    // example, Init gives 0 but the events still get through.
    const Outcome outcomes[] = {
        {"KEYSYNTH", "Open", "0", true},
        {"KEYSYNTH", "KeyEvent", "1", false},
        {"KEYLINE", "SetupKeyEvent", "1", false},
    };
    // A misspelt name here would match no generated row, and that row would quietly get the
    // default outcome; this check makes the mistake visible. It has to be an EXPECT, since a fatal
    // ASSERT cannot be used in a function that returns a value.
    for (const Outcome& o : outcomes) {
        const kt::siblings::Interface* face = kt::siblings::find_interface(o.lib);
        EXPECT_TRUE(face && face->find(o.entry)) << o.lib << " has no entry point " << o.entry;
    }
    for (const kt::siblings::Interface* face : {&kt::siblings::kMODREG, &kt::siblings::kKEYSYNTH,
                                                &kt::siblings::kKEYLINE, &kt::siblings::kDRVCONF}) {
        for (const kt::siblings::Entry& e : *face) {
            // Entry points marked as control get no row of their own.
            if (e.control) continue;
            Outcome o{face->id, e.name, "1", true};
            // The names are compared as std::string because comparing two const char* would
            // compare addresses, not text.
            for (const Outcome& named : outcomes)
                if (std::string(named.lib) == face->id && std::string(named.entry) == e.name) o = named;
            // For KEYSYNTH and Open this gives the row "KEYSYNTH without Open" with the library
            // "KEYSYNTH/no_Open". The session check in the first test looks for that exact
            // spelling, so the two must change together.
            table.push_back({std::string(o.lib) + " without " + o.entry,
                             kt_test::scenario_with(o.lib, std::string("no_") + o.entry), {}, o.init, o.events, false});
        }
    }
    return table;
}

// "LIB.Entry" of every entry point the interfaces say is bound and never called, also the
// other port's (the same interface under another file name).
std::vector<std::string> never_called() {
    std::vector<std::string> names;
    for (const kt::siblings::Interface* face : kt::siblings::kAll)
        for (const kt::siblings::Entry& e : *face)
            if (e.role == kt::siblings::Role::NeverCalled) {
                names.push_back(std::string(face->id) + "." + e.name);
                if (face == &kt::siblings::kKEYLINE) names.push_back(std::string("OTHERPORT.") + e.name);
            }
    return names;
}

// rfind with position 0 can match only at the start of a line, so text further along a line does
// not count.
int count_prefix(const Calls& lines, const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Compares whole lines, unlike count_prefix: "generator_handle=0" does not match
// "generator_handle=0x100".
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(FaultMatrix, TheHostSurvivesEverySiblingFaultAndEverySiblingIsGoneAfterUnload) {
    const std::vector<Row> table = rows();
    int survived = 0;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        kt_test::Scenario scenario(row.libraries);
        std::string command = "fault_host.exe \"" + scenario.dir() + "\"";
        // Knobs are joined with spaces and without quotes, so a knob value must not contain a
        // space. An empty value, as in "provider_value=", still arrives as an argument of its own.
        for (const std::string& knob : row.knobs) command += " " + knob;
        kt_test::ChildResult r = kt_test::run_child(command);
        // Exit code 0 is not enough, as fault_host also returns 0 when the driver fails to load.
        // The last condition wants the line with nothing after the colon; the host appends the
        // name of each module that is still loaded.
        bool ok = r.finished && r.exit_code == 0 && contains(r.lines, "host.still loaded:");
        EXPECT_TRUE(ok) << "the host did not come through: exit code " << r.exit_code;
        // Skips the remaining checks, which need a complete log, but lets the other rows run.
        if (!ok) continue;
        ++survived;
        const Calls& l = r.lines;
        EXPECT_TRUE(contains(l, "host.keys=31"));
        // Code and text are the defaults fault_host puts in the knobs, so they are the same for
        // every fault that raises.
        if (row.init == "raised") {
            EXPECT_EQ(count_prefix(l, "host.Init raised 3601:port missing"), 1);
            EXPECT_EQ(count_prefix(l, "host.InitDevice raised 3601:port missing"), 1);
            EXPECT_EQ(count_prefix(l, "KEYLINE.SetupShiftKeys"), 0) << "no shift keys after an exception";
        } else {
            EXPECT_TRUE(contains(l, "host.Init=" + row.init));
            EXPECT_TRUE(contains(l, "host.InitDevice=" + row.init));
        }
        EXPECT_EQ(count_prefix(l, "KEYSYNTH.KeyEvent("), row.events_reach_generator ? 3 : 0);
        // The prefix stops before the library name and error number, which differ by row. Only
        // presence is compared, since Init and InitDevice can each report.
        EXPECT_EQ(count_prefix(l, "FAULTS32.ProcessFormatError(3601,Can not load %s, error=%d,[s:") > 0,
                  row.reports_3601);
        // These names carry no opening parenthesis, so a called entry point whose name merely
        // begins with one of them would fail here too.
        for (const std::string& never : never_called()) EXPECT_EQ(count_prefix(l, never), 0) << never;
        // Every generator session (a nonzero handle) is closed once, also one that an exception interrupted.
        bool sessions_have_handles = !contains(row.knobs, "generator_handle=0") &&
                                     !contains(row.libraries, "KEYSYNTH/no_Open") &&
                                     !contains(row.libraries, "KEYSYNTH/no_Close");
        // The row with handle 0x100 is not exempt: the handle is nonzero although its low byte is
        // zero, so its sessions must be closed. Where the generator is absent both counts are 0.
        if (sessions_have_handles) {
            EXPECT_EQ(count_prefix(l, "KEYSYNTH.Open("), count_prefix(l, "KEYSYNTH.Close("));
        }
        // A registry still holding registrations at its unload means a release that went elsewhere;
        // only a registry without UnRegisterDLL (releases by FreeLibrary) or one that gave no record explains it.
        if (!contains(row.knobs, "null_record=1") && !contains(row.libraries, "MODREG/no_UnRegisterDLL")) {
            EXPECT_EQ(count_prefix(l, "MODREG.detach frees"), 0) << "a registration was not undone";
        }
        // The presence of this line was checked above; here it must also be the last, so nothing
        // may be logged after the host's final look at its modules.
        EXPECT_EQ(l.back(), "host.still loaded:");
    }
    std::printf("fault matrix: %zu rows run, %d survived\n", table.size(), survived);
    // Fails once more if any row was skipped, so the printed summary and the test result agree.
    EXPECT_EQ(survived, static_cast<int>(table.size()));
}

// The service asks for a raise each time the port is missing. A host that can
// catch it catches it by type; a host that cannot must come through as if no
// raise had been asked for: the same calls, Init's own result, a working session.
TEST(FaultMatrix, ARaiseReachesAHostThatCatchesItAndSparesAHostThatCannot) {
    struct HostRow {
        const char* name;
        std::string command;  // the scenario folder and knobs follow
        std::string extra;
        bool catches;
    };
    const HostRow hosts[] = {
        {"C++ host catching by type", "fault_host.exe", "", true},
        {"C host without a handler", "c_host.exe", "1", false},
        {"C++ host whose handler sits above a qsort callback", "fault_host.exe", "through=qsort", false},
    };
    // All hosts share one scenario without KEYLINE, so each opening meets the missing port.
    kt_test::Scenario scenario(kt_test::scenario_with("KEYLINE", ""));
    for (const HostRow& host : hosts) {
        SCOPED_TRACE(host.name);
        auto run = [&](const char* flags) {
            return kt_test::run_child(host.command + " \"" + scenario.dir() + "\" " + host.extra + " " + flags);
        };
        kt_test::ChildResult raised = run("error_flags=2");
        // Fatal, unlike in the matrix: the checks below read the last line, and an empty log has
        // none.
        ASSERT_TRUE(raised.finished && raised.exit_code == 0) << "the host died: exit code " << raised.exit_code;
        ASSERT_FALSE(raised.lines.empty());
        const Calls& l = raised.lines;
        EXPECT_EQ(l.back(), "host.still loaded:");
        EXPECT_GT(count_prefix(l, "FAULTS32.ProcessFormatError(3601,"), 0);
        EXPECT_EQ(count_prefix(l, "KEYSYNTH.Open("), count_prefix(l, "KEYSYNTH.Close(")) << "a session left open";
        // Only fault_host writes these lines, so the C host is left out. The qsort host is
        // included and must also end with no exception in flight.
        if (host.command.rfind("fault_host", 0) == 0) {
            for (const char* opening : {"Init", "InitDevice"})
                EXPECT_TRUE(contains(l, std::string("host.") + opening + " uncaught_exceptions=0")) << opening;
        }
        if (host.catches) {
            EXPECT_TRUE(contains(l, "host.Init raised 3601:port missing"));
            EXPECT_TRUE(contains(l, "host.InitDevice raised 3601:port missing"));
        } else {
            // The same host and scenario run again with only the flag changed, so any difference
            // between the two logs comes from the request to raise.
            kt_test::ChildResult quiet = run("error_flags=0");
            EXPECT_TRUE(kt_test::same_calls(quiet.lines, l)) << "not the life of a host that was never raised at";
            EXPECT_TRUE(contains(l, "host.Init=1"));
            EXPECT_TRUE(contains(l, "host.InitDevice=1"));
            // The log prints the key id 0x0703 as 703. The call is made after both openings, so it
            // shows that a usable session outlived the error.
            EXPECT_TRUE(contains(l, "KEYSYNTH.SetVirtualCode(1234,703,1,2,3,4)")) << "the session works after the error";
        }
    }
}

}  // namespace
