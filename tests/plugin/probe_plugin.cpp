// A plug-in for the tests: one function per type code, each describing the
// four arguments it received, so a script can check how the runtime formed
// them (and, on 32-bit Windows, that the stdcall frame came through whole).
//
//   pr_X (X = the type code in hex): describes a1..a4 into the last
//     description, writes 1234 through a variable pointer, returns -42.
//   pr_last (type code 0x10): copies the last description into the result
//     text (restext).
//   pr_window (type code 2): makes the screen's window handle, in decimal,
//     the last description (a preview test hands it to a second runtime).
//   pr_exit (type code 0x100): when called with four zeros at the end of the
//     program, writes probe_exit.txt into the current directory.
#include <cstdio>
#include <cstring>
#include <string>

#include "qrvplugin.h"

namespace {

std::string g_last;

std::string number(int64_t v)
{
    return std::to_string(v);
}

void describe(uint32_t code, QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4)
{
    std::string d;
    switch (code & (DLLF_ARG1_MASK | DLLF_LIVEVAR)) {
    case DLLF_ARG1_VARPTR: {
        auto* p = reinterpret_cast<int32_t*>(a1);
        d = "p" + number(*p);
        *p = 1234;
        break;
    }
    case DLLF_ARG1_SCREEN: {
        auto const* r = reinterpret_cast<ScreenRecord const*>(a1);
        d = "s" + number(r->width) + "x" + number(r->height) + "," + number(r->paletteMode);
        break;
    }
    case DLLF_ARG1_VARINFO: {
        auto const* v = reinterpret_cast<PluginVarInfo const*>(a1);
        int32_t first = 0;
        std::memcpy(&first, v->data, sizeof first);
        d = "v" + number(v->type) + "," + number(v->dim1) + "," + number(first);
        break;
    }
    case DLLF_ARG1_VARINFO | DLLF_LIVEVAR: {
        auto const* v = reinterpret_cast<VarRecord const*>(a1);
        int32_t first = 0;
        std::memcpy(&first, v->data, sizeof first);
        d = "l" + number(v->type) + "," + number(v->dim1) + "," + number(first);
        break;
    }
    default:
        d = "i" + number(a1);
    }
    d += (code & DLLF_ARG2_STR) ? "|t" + std::string(reinterpret_cast<char const*>(a2)) : "|i" + number(a2);
    d += "|i" + number(a3);
    switch (code & DLLF_ARG4_MASK) {
    case DLLF_ARG4_RESULTBUF:
        d += "|r";
        break;
    case DLLF_ARG4_ARCHIVEINFO:
        d += "|a" + std::string(reinterpret_cast<char const*>(a4));
        break;
    case DLLF_ARG4_PALETTE: {
        auto const* rgb = reinterpret_cast<uint8_t const*>(a4);
        d += "|c" + number(rgb[3]) + "," + number(rgb[4]) + "," + number(rgb[5]);
        break;
    }
    default:
        d += "|i" + number(a4);
    }
    g_last = d;
    // The result buffer is the runtime's: 256 bytes with the NUL.
    if ((code & DLLF_ARG4_MASK) == DLLF_ARG4_RESULTBUF)
        std::snprintf(reinterpret_cast<char*>(a4), 256, "%s", d.c_str());
}

} // namespace

#define PROBE(code)                                                                                                    \
    QRV_PLUGIN_FUNCTION(pr_##code)(QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4)                                         \
    {                                                                                                                  \
        describe(0x##code, a1, a2, a3, a4);                                                                            \
        return -42;                                                                                                    \
    }
#define PROBE_ARG4(low) PROBE(low) PROBE(1##low) PROBE(2##low) PROBE(3##low)

// Every argument 1 form (integer, pointer, screen, information, live record)
// with both argument 2 forms and all four argument 4 forms.
PROBE_ARG4(0)
PROBE_ARG4(1)
PROBE_ARG4(2)
PROBE_ARG4(3)
PROBE_ARG4(4)
PROBE_ARG4(5)
PROBE_ARG4(6)
PROBE_ARG4(7)
PROBE(83)
PROBE(93)
PROBE(a3)
PROBE(b3)
PROBE(87)
PROBE(97)
PROBE(a7)
PROBE(b7)

QRV_PLUGIN_FUNCTION(pr_last)(QrvArg, QrvArg, QrvArg, QrvArg a4)
{
    std::snprintf(reinterpret_cast<char*>(a4), 256, "%s", g_last.c_str());
    return 0;
}

QRV_PLUGIN_FUNCTION(pr_window)(QrvArg a1, QrvArg, QrvArg, QrvArg)
{
    auto const* r = reinterpret_cast<ScreenRecord const*>(a1);
    g_last = std::to_string(uintptr_t(r->window));
    return 0;
}

QRV_PLUGIN_FUNCTION(pr_exit)(QrvArg a1, QrvArg a2, QrvArg a3, QrvArg a4)
{
    if (a1 == 0 && a2 == 0 && a3 == 0 && a4 == 0) {
        if (std::FILE* f = std::fopen("probe_exit.txt", "wb")) {
            std::fputs("exit", f);
            std::fclose(f);
        }
    }
    return 0;
}
