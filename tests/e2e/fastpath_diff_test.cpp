// Differential test of the interpreter's fast forms: generated programs run
// once normally and once with QRV_NO_FASTPATH=1 (every statement through its
// handler); both runs must end with the same status and report and collect
// the same variables.
//
// The generator is seeded and deterministic, and writes only statements the
// fast forms care about: integer and text arithmetic, text comparisons, elements of one and two
// dimensions with indices in and out of range, if/else, repeat with break and
// continue, gosub, user commands with integer arguments, getb and putb, and
// the errors all of these raise (stopping the run, or skipped under errskip).
// QRV_DIFF_PROGRAMS sets how many programs run (the fuzz stage runs more).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/script_runner.h"

namespace qrv::test {
namespace {

class Rng {
public:
    explicit Rng(uint64_t seed)
        : m_state(seed)
    {
    }
    // splitmix64: the same sequence on every platform.
    uint32_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    int pick(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    bool chance(int n) { return pick(n) == 0; }
    template<typename T, size_t N> T const& from(T const (&items)[N]) { return items[pick(static_cast<int>(N))]; }

private:
    uint64_t m_state;
};

constexpr int SUBROUTINES = 3;

// The program's variables: scalars i0..i3 (i3 sometimes turns text), a with
// 6 elements, g with 4 x 3, the text s; x and y are the arguments of the
// user command f.
class ProgramWriter {
public:
    explicit ProgramWriter(uint64_t seed)
        : m_rng(seed)
    {
    }

    std::string program()
    {
        std::string out = "dim a, 6 : dim g, 4, 3 : sdim s, 32 : s = \"ab12\"\n";
        out += "i0 = " + std::to_string(m_rng.pick(9) - 2) + " : i1 = 3 : i2 = -7 : i3 = 100\n";
        if (m_rng.chance(2))
            out += "errskip 1\n";
        out += block(0, 10, false);
        // What both runs are compared by.
        out += "out += \"\" + i0 + \",\" + i1 + \",\" + i2 + \",\" + i3 + \",\" + s + \",\" + lasterr + \";\"\n";
        out += "repeat 6 : out += \"\" + a.cnt + \",\" : loop\n";
        out += "repeat 3 : q = cnt : repeat 4 : out += \"\" + g.cnt.q + \",\" : loop : loop\n";
        out += "goto *fin\n";
        for (int k = 0; k < SUBROUTINES; ++k) {
            m_sub = k;
            out += "*s" + std::to_string(k) + "\n" + block(1, 4, false) + "return\n";
        }
        m_sub = SUBROUTINES;
        m_inCommand = true;
        out += "#cmd f int x, int y\n" + block(1, 5, false) + "return\n";
        out += "*fin\n";
        return out;
    }

private:
    std::string scalar()
    {
        static char const* const names[] = { "i0", "i1", "i2", "i3" };
        if (m_inCommand && m_rng.chance(3))
            return m_rng.chance(2) ? "x" : "y";
        return m_rng.from(names);
    }

    std::string index()
    {
        static char const* const consts[] = { "0", "1", "2", "3", "5", "6" }; // negative ones through i2
        switch (m_rng.pick(4)) {
        case 0:
            return "cnt";
        case 1:
            return scalar();
        default:
            return m_rng.from(consts);
        }
    }

    // A variable, an element of a or of g.
    std::string target()
    {
        switch (m_rng.pick(5)) {
        case 0:
            return "a." + index();
        case 1:
            return "g." + index() + "." + index();
        default:
            return scalar();
        }
    }

    std::string operand()
    {
        static char const* const consts[]
            = { "0", "1", "2", "3", "7", "-1", "100", "0x7fffffff", "0x80000000", "31", "33" };
        switch (m_rng.pick(10)) {
        case 0:
        case 1:
            return m_rng.from(consts);
        case 2:
            return "cnt";
        case 3:
            return m_rng.chance(4) ? "s" : "\"" + std::to_string(m_rng.pick(20)) + "\"";
        default:
            return target();
        }
    }

    std::string expr(int depth = 0)
    {
        static char const* const ops[]
            = { "+", "-", "*", "/", "\\", "&", "|", "^", "=", "!=", "<", ">", "<=", ">=", "<<", ">>", "+", "-" };
        std::string out = m_rng.chance(12) ? "-" + std::to_string(m_rng.pick(5)) : operand();
        int const n = m_rng.pick(3);
        for (int i = 0; i < n; ++i) {
            out += std::string(" ") + m_rng.from(ops) + " ";
            out += depth < 2 && m_rng.chance(5) ? "(" + expr(depth + 1) + ")" : operand();
        }
        return out;
    }

    // A condition that is true now and then.
    std::string condition()
    {
        static char const* const cmp[] = { "<", ">", "<=", ">=", "=", "!=" };
        static char const* const join[] = { "&", "|", "^" };
        if (m_rng.chance(3))
            return expr();
        if (m_rng.chance(5)) {
            // A text against a constant that it sometimes equals or starts;
            // i3 may be a text or an integer.
            static char const* const texts[] = { "ab12", "ab1", "ab123", "", "x0", "x1", "ab120", "7", "100" };
            return std::string(m_rng.chance(3) ? "i3" : "s") + (m_rng.chance(2) ? " = \"" : " != \"")
                + m_rng.from(texts) + "\"";
        }
        std::string out = target() + " " + m_rng.from(cmp) + " " + operand();
        if (m_rng.chance(3))
            out += std::string(" ") + m_rng.from(join) + " (" + target() + " " + m_rng.from(cmp) + " " + operand()
                + ")";
        return out;
    }

    std::string block(int depth, int limit, bool inLoop)
    {
        std::string out;
        int const n = 1 + m_rng.pick(limit);
        for (int i = 0; i < n; ++i)
            out += statement(depth, inLoop);
        return out;
    }

    std::string simple(bool inLoop)
    {
        switch (m_rng.pick(14)) {
        case 0:
        case 1:
        case 2:
            return target() + " = " + expr();
        case 3:
            return target() + (m_rng.chance(2) ? " += " : " -= ") + expr();
        case 4:
            return target() + (m_rng.chance(2) ? "++" : "--");
        case 5:
            return m_rng.chance(2) ? "s = \"x\" + " + expr() : "s += \"" + std::to_string(m_rng.pick(10)) + "\"";
        case 6:
            // The one variable whose kind changes under the fast forms.
            return m_rng.chance(2) ? "i3 = \"" + std::to_string(m_rng.pick(30) - 5) + "\"" : "i3 = " + expr();
        case 7:
            return "getb " + target() + ", s, " + expr();
        case 8:
            return "putb s, " + index() + ", " + expr();
        case 9:
            if (m_sub + 1 < SUBROUTINES)
                return "gosub *s" + std::to_string(m_sub + 1 + m_rng.pick(SUBROUTINES - m_sub - 1));
            break;
        case 10:
            if (!m_inCommand)
                return m_rng.chance(4) ? "f " + expr() : "f " + expr() + ", " + expr();
            break;
        case 11:
            if (inLoop)
                return m_rng.chance(2) ? "break" : "continue";
            break;
        case 12:
            return "i" + std::to_string(m_rng.pick(3)) + " = " + target() + " + " + target();
        default:
            break;
        }
        return target() + " = " + operand();
    }

    std::string statement(int depth, bool inLoop)
    {
        bool const nest = depth < 3;
        switch (m_rng.pick(10)) {
        case 0:
            if (nest) {
                std::string out = "if " + condition() + " {\n" + block(depth + 1, 4, inLoop) + "}";
                if (m_rng.chance(2))
                    out += " else {\n" + block(depth + 1, 4, inLoop) + "}";
                return out + "\n";
            }
            break;
        case 1:
            return "if " + condition() + " : " + simple(inLoop) + (m_rng.chance(3) ? " : else : " + simple(inLoop) : "")
                + "\n";
        case 2:
            if (nest) {
                std::string out = "repeat ";
                out += m_rng.chance(3) ? scalar() + " & 3" : std::to_string(m_rng.pick(5));
                if (m_rng.chance(3))
                    out += ", " + std::to_string(m_rng.pick(5) - 2);
                out += "\n" + block(depth + 1, 5, true);
                if (m_rng.chance(3))
                    out += "if " + condition() + " : " + (m_rng.chance(2) ? "break" : "continue") + "\n";
                return out + "loop\n";
            }
            break;
        default:
            break;
        }
        return simple(inLoop) + "\n";
    }

    Rng m_rng;
    int m_sub = -1; // the subroutine being written: it calls only later ones
    bool m_inCommand = false;
};

int programCount()
{
    char const* n = std::getenv("QRV_DIFF_PROGRAMS");
    return n && *n ? std::atoi(n) : 120;
}

TEST(FastFormsDiff, GeneratedProgramsAgreeWithTheHandlers)
{
    int const count = programCount();
    ASSERT_GT(count, 0);
    int failed = 0;
    int stopped = 0;
    for (int i = 0; i < count && failed < 3; ++i) {
        std::string const source = ProgramWriter(static_cast<uint64_t>(i)).program();
        RunResult on = runScript(source);
        RunResult off = runScript(source, { .env = { { "QRV_NO_FASTPATH", "1" } } });
        ASSERT_EQ(on.compileErrors, "") << source;
        bool const same = on.exitCode == off.exitCode && on.out == off.out && on.stderrText == off.stderrText;
        EXPECT_TRUE(same) << "program " << i << ":\n"
                          << source << "\nfast: " << on.exitCode << " " << on.out << "\n"
                          << on.stderrText << "\nhandlers: " << off.exitCode << " " << off.out << "\n"
                          << off.stderrText;
        failed += !same;
        stopped += on.exitCode != 0;
    }
    // The programs reach errors and the end alike.
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, count);
}

} // namespace
} // namespace qrv::test
