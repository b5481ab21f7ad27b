// Headless program start: nothing is ever started. Requests are written to
// the trace with the arguments the command line splits into; a command line
// whose program the operating system's starter cannot find fails as it
// would there, so scripts see the same error.
#include <string>

#include "backends/headless/headless_actions.h"
#include "base/cp932.h"

namespace qrv::platform::headless {

namespace {

class HeadlessProcess final : public ProcessService {
public:
    HeadlessProcess()
        : m_os(createOsProcessService())
    {
    }

    bool startProgram(char const* commandLine, int32_t showState) override
    {
        bool found = m_os && m_os->programExists(commandLine);
        std::string args;
        for (auto const& a : splitCommandLine(commandLine))
            args += " [" + cp932ToUtf8(a) + "]";
        trace("launch show %d%s -> %s", showState, args.c_str(), found ? "started" : "not found");
        return found;
    }

    bool openDocument(char const* verb, char const* file, int32_t showState) override
    {
        trace("%s show %d [%s]", verb, showState, cp932ToUtf8(file ? file : "").c_str());
        return true;
    }

    bool programExists(char const* commandLine) override { return m_os && m_os->programExists(commandLine); }

private:
    std::unique_ptr<ProcessService> m_os;
};

} // namespace

std::unique_ptr<ProcessService> createProcessService()
{
    return std::make_unique<HeadlessProcess>();
}

} // namespace qrv::platform::headless
