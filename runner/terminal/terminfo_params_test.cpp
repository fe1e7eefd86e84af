#include "runner/terminal/terminfo_params.h"

#include <gtest/gtest.h>

#include <vector>

namespace runner::format {
namespace {

constexpr const char* k_xterm_setaf =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
constexpr const char* k_xterm_sgr =
    "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?"
    "%p7%t;8%;m";

TEST(ExpandParams, Operators) {
    struct Case {
        const char* capability;
        std::vector<Param> params;
        std::string expected;
    };
    const Case cases[] = {
        {k_xterm_setaf, {1}, "\x1b[31m"},
        {k_xterm_setaf, {9}, "\x1b[91m"},
        {k_xterm_setaf, {100}, "\x1b[38;5;100m"},
        {k_xterm_sgr, {0, 1, 0, 0, 0, 1, 0, 0, 0}, "\x1b(B\x1b[0;1;4m"},
        {k_xterm_sgr, {1, 0, 1, 0, 0, 0, 0, 0, 1}, "\x1b(0\x1b[0;7m"},
        {"\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
        // %i wraps like the arithmetic operators.
        {"%i%p1%d %p2%d", {2147483647, -1}, "-2147483648 0"},
        {"%p1%d%p2%d%p3%d", {}, "000"},
        {"100%%", {}, "100%"},
        // Formats: flags after ':', width, precision, bases.
        {"%p1%02d|%p1%3d|%p1%:-3d|%p1%.3d", {7}, "07|  7|7  |007"},
        {"%p1%x %p1%X %p1%o %p1%#x %p1%:+d %p2% d", {255, 4}, "ff FF 377 0xff +255  4"},
        {"%p1%s|%p1%6s|%p1%:-6s|%p1%.2s", {std::string("abc")}, "abc|   abc|abc   |ab"},
        // Constants, characters, lengths, variables.
        {"%{65}%c%'B'%c%'%'%c", {}, "AB%"},
        {"%{-3}%d", {}, "-3"},
        {"%{2147483647}%d %{-2147483648}%d", {}, "2147483647 -2147483648"},
        {"%p1%l%d", {std::string("hello")}, "5"},
        {"%p1%Pa%p2%PZ%gZ%ga%-%d", {10, 3}, "-7"},
        {"%gb%d", {}, "0"},
        // Arithmetic keeps operand order; division by zero gives 0.
        {"%{7}%{2}%-%d %{7}%{2}%/%d %{7}%{2}%m%d %{7}%{2}%*%d", {}, "5 3 1 14"},
        {"%{7}%{0}%/%d %{7}%{0}%m%d", {}, "0 0"},
        {"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d", {}, "8 14 6"},
        {"%{2}%{3}%<%d%{2}%{3}%>%d%{3}%{3}%=%d", {}, "101"},
        {"%{1}%{0}%A%d%{1}%{0}%O%d%{0}%!%d%{0}%~%d", {}, "011-1"},
        // Conditionals: else-if chains and nesting.
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {1}, "one"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"},
        {"[%?%p1%t%?%p2%ta%eb%;%ec%;]", {1, 0}, "[b]"},
        {"[%?%p1%t%?%p2%ta%eb%;%ec%;]", {0, 1}, "[c]"},
        {"[%?%p1%tyes", {0}, "["},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand_params(c.capability, c.params), c.expected) << c.capability;
    }
}

TEST(ExpandParams, Errors) {
    struct Case {
        const char* capability;
        std::vector<Param> params;
    };
    const Case cases[] = {
        {"%d", {}},                     // nothing to pop
        {"%z", {}},                     // unknown operator
        {"%", {}},                      // ends inside an operator
        {"%p0", {}},                    // no such parameter
        {"%p1%s", {1}},                 // a number where a string is needed
        {"%p1%d", {std::string("x")}},  // a string where a number is needed
        {"%{12", {}},                   // unterminated constant
        {"%p1%1025d", {1}},             // a field wider than any terminal
        {"%p1%.1025x", {1}},
        {"%p1%99999999999999999999s", {std::string("x")}},
        {"%{2147483648}%d", {}},   // constants beyond int
        {"%{-2147483649}%d", {}},  // ...below it
        {"%{99999999999}", {}},    // ...and far beyond
        {"%'a", {}},               // unterminated character
        {"%p1%P1", {1}},           // bad variable
        {"%3q", {1}},              // bad conversion
    };
    for (const Case& c : cases) {
        EXPECT_THROW(expand_params(c.capability, c.params), ParamError) << c.capability;
    }
    const std::vector<Param> ten(10, Param{0});
    EXPECT_THROW(expand_params("", ten), ParamError);
}

}  // namespace
}  // namespace runner::format
