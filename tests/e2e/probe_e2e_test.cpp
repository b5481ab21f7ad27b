// Every type-code combination through the real runtime and a real plug-in
// library (the probe library of tests/plugin), in one run of qrvrun: how the
// four arguments are formed, what a plug-in writes back, the result
// protocol and the exit call.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/script_runner.h"

namespace {

struct Form {
    char const* param; // the script's parameter ("" for none)
    char const* seen; // what the probe reports
};

// Argument 1 by (type code & 0x83).
Form argument1(unsigned code)
{
    switch (code & 0x83) {
    case 0x1:
        return { "v", "p77" };
    case 0x2:
        return { "", "s64x32,1" };
    case 0x3:
        return { "w", "v4,5,55" };
    case 0x83:
        return { "w", "l4,5,55" };
    default:
        return { "7", "i7" };
    }
}

Form argument4(unsigned code)
{
    switch (code & 0x30) {
    case 0x10:
        return { "", "r" };
    case 0x20:
        return { "", "a,-1" }; // run from a loose object file: no archive
    case 0x30:
        return { "", "c10,20,30" };
    default:
        return { "10", "i10" };
    }
}

TEST(PluginProbe, EveryTypeCodeThroughTheRuntime)
{
    std::vector<unsigned> codes;
    for (unsigned arg4 = 0; arg4 <= 0x30; arg4 += 0x10) {
        for (unsigned low = 0; low < 8; ++low)
            codes.push_back(arg4 | low);
        codes.push_back(arg4 | 0x83);
        codes.push_back(arg4 | 0x87);
    }

    std::string source = "#lib \"probe.dll\"\n#func pr_last 0x10\n#func pr_exit 0x100\n";
    for (unsigned code : codes) {
        char name[16];
        std::snprintf(name, sizeof name, "pr_%x", code);
        source += std::string("#func ") + name + " " + std::to_string(code) + "\n";
    }
    source += "buffer 1, 64, 32, 1 : palentry 1, 10, 20, 30\ndim w, 5 : w = 55\n";
    std::string expected;
    for (unsigned code : codes) {
        char name[16];
        std::snprintf(name, sizeof name, "pr_%x", code);
        Form const a1 = argument1(code);
        Form const a4 = argument4(code);
        std::vector<std::string> params;
        if (*a1.param)
            params.push_back(a1.param);
        params.push_back((code & 0x4) ? "\"hey\"" : "8");
        params.push_back("9");
        if (*a4.param)
            params.push_back(a4.param);
        std::string call = name;
        for (size_t i = 0; i < params.size(); ++i)
            call += (i ? ", " : " ") + params[i];
        source
            += "v = 77 : " + call + " : s = stat : pr_last 0, 0, 0 : out += restext + \"|\" + s + \"|\" + v + \";\"\n";
        expected += std::string(a1.seen) + ((code & 0x4) ? "|they" : "|i8") + "|i9|" + a4.seen + "|42|"
            + ((code & 0x83) == 0x1 ? "1234" : "77") + ";";
    }

    qrv::test::RunResult const r = qrv::test::runScript(source);
    ASSERT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.out, expected) << r.stderrText;
    EXPECT_EQ(qrv::test::readFile(r.dir / "probe_exit.txt"), "exit") << "the exit call ran with four zeros";
}

} // namespace
