// The call log as a test reads it, and the tables of expected calls it is checked against.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kt_test {

using Calls = std::vector<std::string>;

// The calls logged so far, and an empty log after.
Calls take_log();

// One entry of an expected-call table: a call, or, made by when(), a call that
// the table holds only in the cases that make it.
struct Expected {
    Expected(std::string call) : call(std::move(call)) {}
    Expected(const char* call) : call(call) {}
    std::string call;
    bool present = true;
};

// The call, in the cases where condition holds; in the others the table goes on without it.
Expected when(bool condition, std::string call);

// A table of expected calls: entries in order, and whole tables or logs joined with +.
class ExpectedCalls {
public:
    ExpectedCalls() = default;
    ExpectedCalls(std::initializer_list<Expected> entries) : entries_(entries) {}
    ExpectedCalls(const Calls& calls) : entries_(calls.begin(), calls.end()) {}

    ExpectedCalls& operator+=(const ExpectedCalls& more);
    // The calls the table holds in this case, in order.
    Calls calls() const;

private:
    std::vector<Expected> entries_;
};
ExpectedCalls operator+(ExpectedCalls table, const ExpectedCalls& more);

// Compares a log with the expected calls; reports the first mismatch by index.
::testing::AssertionResult same_calls(const ExpectedCalls& expected, const Calls& actual);

// The lines before the first one equal to marker, and the lines after it.
Calls before(const Calls& lines, const std::string& marker);
Calls after(const Calls& lines, const std::string& marker);

}  // namespace kt_test
