// The call log and the expected-call tables.
#include "calls.h"

#include <sstream>

#include "fakectl.h"

namespace kt_test {

// Drains the shared log into a list and checks it against a table of expected calls. A table keeps
// its conditional entries with a flag, so tables can be joined first and filtered only when
// calls() flattens them for same_calls. before and after cut a log at the first marker line, so
// that each part can be compared by itself.
Calls take_log() {
    Calls lines;
    char buffer[1024];
    // fake_log_copy returns the line's length, so an empty line gives 0 and the loop goes on; a
    // negative result, past the last index, ends it.
    for (int i = 0; fake_log_copy(i, buffer, sizeof buffer) >= 0; ++i) lines.emplace_back(buffer);
    fake_log_clear();
    return lines;
}

Expected when(bool condition, std::string call) {
    Expected entry(std::move(call));
    entry.present = condition;
    return entry;
}

ExpectedCalls& ExpectedCalls::operator+=(const ExpectedCalls& more) {
    entries_.insert(entries_.end(), more.entries_.begin(), more.entries_.end());
    return *this;
}

Calls ExpectedCalls::calls() const {
    Calls calls;
    for (const Expected& entry : entries_)
        if (entry.present) calls.push_back(entry.call);
    return calls;
}

ExpectedCalls operator+(ExpectedCalls table, const ExpectedCalls& more) { return table += more; }

::testing::AssertionResult same_calls(const ExpectedCalls& table, const Calls& actual) {
    const Calls expected = table.calls();
    std::size_t n = expected.size() < actual.size() ? expected.size() : actual.size();
    // Stops at the first difference, or at the shorter length when one list is a prefix of the
    // other: expected A, B against actual A, B, C stops at 2 and reports the end of the expected
    // list against C.
    std::size_t i = 0;
    while (i < n && expected[i] == actual[i]) ++i;
    if (i == n && expected.size() == actual.size()) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "calls differ at index " << i << ":\n  expected: " << (i < expected.size() ? expected[i] : "<end>")
        << "\n  actual:   " << (i < actual.size() ? actual[i] : "<end>") << "\nactual calls (" << actual.size()
        << "):\n";
    for (const std::string& line : actual) out << "  " << line << "\n";
    return ::testing::AssertionFailure() << out.str();
}

Calls before(const Calls& lines, const std::string& marker) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == marker) return Calls(lines.begin(), lines.begin() + i);
    ADD_FAILURE() << "no " << marker << " in the calls";
    return {};
}

Calls after(const Calls& lines, const std::string& marker) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == marker) return Calls(lines.begin() + i + 1, lines.end());
    ADD_FAILURE() << "no " << marker << " in the child's output";
    return {};
}

}  // namespace kt_test
