// Headless dialogs: message boxes, file dialogs and the colour chooser answer
// from the event file's queued answers, in order, one per dialog.
//
// Without a queued answer a message box answers OK (No for Yes/No boxes,
// Cancel for OK/Cancel ones) and file and colour dialogs are cancelled. An
// answer with a button the box does not have ends the run with status 1.
// Message boxes are written to standard error as "caption: text"; every
// dialog is also written to the trace.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "backends/headless/headless_actions.h"
#include "backends/headless/headless_services.h"
#include "base/cp932.h"

namespace qrv::platform::headless {

namespace {

struct Answer {
    int32_t action = 0;
    std::string text;
};

std::deque<Answer>& answers(int32_t kind)
{
    // One queue per kind of dialog: message box, file, colour.
    static std::deque<Answer> queues[3];
    return queues[kind];
}

int32_t queueOf(int32_t action)
{
    switch (action) {
    case ACTION_ANSWER:
        return 0;
    case ACTION_FILE:
    case ACTION_FILE_CANCEL:
        return 1;
    default:
        return 2;
    }
}

bool takeAnswer(int32_t kind, Answer& out)
{
    auto& q = answers(kind);
    if (q.empty())
        return false;
    out = q.front();
    q.pop_front();
    return true;
}

// The filter list as one line: NULs shown as "|".
std::string filterText(char const* filter, size_t bytes)
{
    std::string raw;
    for (size_t i = 0; filter && i < bytes; ++i)
        raw += filter[i] ? filter[i] : '|';
    return cp932ToUtf8(raw);
}

// The buttons of a message box by the low four bits of its style (OK,
// OK/Cancel, Abort/Retry/Ignore, Yes/No/Cancel, Yes/No, Retry/Cancel).
bool boxHasButton(uint32_t style, int answer)
{
    static int const kButtons[6][4] = { { ID_OK }, { ID_OK, ID_CANCEL }, { 3, 4, 5 }, { ID_YES, ID_NO, ID_CANCEL },
        { ID_YES, ID_NO }, { 4, ID_CANCEL } };
    int const* buttons = kButtons[(style & 0xF) < 6 ? style & 0xF : 0];
    return std::find(buttons, buttons + 4, answer) != buttons + 4;
}

class HeadlessDialogs final : public DialogService {
public:
    int messageBox(WindowId, char const* text, char const* caption, uint32_t style) override
    {
        std::fprintf(stderr, "%s: %s\n", cp932ToUtf8(caption).c_str(), cp932ToUtf8(text).c_str());
        int answer = scriptedMessageBoxAnswer();
        if (answer && !boxHasButton(style, answer)) {
            // A user cannot press a button the box does not have: the event
            // file is wrong, and the run fails instead of going on with it.
            std::fprintf(stderr, "qrvrun: event file: answer %d is not a button of this message box (style 0x%X)\n",
                answer, style);
            events().postQuit(1);
            answer = 0;
        }
        if (!answer) {
            switch (style & 0xF) {
            case MB_OKCANCEL_:
                answer = ID_CANCEL;
                break;
            case MB_YESNO_:
                answer = ID_NO;
                break;
            default:
                answer = ID_OK;
                break;
            }
        }
        trace("messagebox style 0x%X caption \"%s\" text \"%s\" -> %d", style, cp932ToUtf8(caption).c_str(),
            cp932ToUtf8(text).c_str(), answer);
        return answer;
    }

    bool fileDialog(FileDialogRequest& request) override
    {
        Answer a;
        bool chosen = takeAnswer(1, a) && a.action == ACTION_FILE;
        std::string initial = request.fileName ? cp932ToUtf8(request.fileName) : std::string();
        if (chosen && request.fileName && request.fileNameSize) {
            std::string path;
            if (!utf8ToCp932(a.text, path))
                path = a.text;
            size_t n = std::min(path.size(), request.fileNameSize - 1);
            std::memcpy(request.fileName, path.data(), n);
            request.fileName[n] = 0;
        }
        trace("filedialog %s flags 0x%X filter \"%s\" name \"%s\" -> %s%s%s", request.save ? "save" : "open",
            request.flags, filterText(request.filter, request.filterBytes).c_str(), initial.c_str(),
            chosen ? "\"" : "cancel", chosen ? a.text.c_str() : "", chosen ? "\"" : "");
        return chosen;
    }

    bool colorDialog(WindowId, uint32_t& color, uint32_t custom[16], bool fullOpen) override
    {
        Answer a;
        bool chosen = takeAnswer(2, a) && a.action == ACTION_COLOR;
        std::string customText;
        for (int i = 0; i < 16; ++i) {
            char item[16];
            std::snprintf(item, sizeof item, "%s%06X", i ? " " : "", custom[i] & 0xFFFFFF);
            customText += item;
        }
        uint32_t start = color;
        if (chosen) {
            // "colorref [custom-index]": the chosen colour, also stored as a
            // custom colour when an index is given.
            char* end = nullptr;
            color = static_cast<uint32_t>(std::strtoul(a.text.c_str(), &end, 10)) & 0xFFFFFF;
            long slot = std::strtol(end, &end, 10);
            if (a.text.find(' ') != std::string::npos && slot >= 0 && slot < 16)
                custom[slot] = color;
        }
        if (chosen)
            trace("colordialog start 0x%06X full %d custom %s -> 0x%06X", start, fullOpen ? 1 : 0, customText.c_str(),
                color);
        else
            trace("colordialog start 0x%06X full %d custom %s -> cancel", start, fullOpen ? 1 : 0, customText.c_str());
        return chosen;
    }
};

} // namespace

std::unique_ptr<DialogService> createDialogService()
{
    // The trace file is made (empty) at start, so a run that asks for
    // nothing leaves no stale lines of an earlier run.
    traceOn();
    return std::make_unique<HeadlessDialogs>();
}

void queueDialogAnswer(int32_t action, std::string const& text)
{
    answers(queueOf(action)).push_back(Answer { action, text });
}

int scriptedMessageBoxAnswer()
{
    Answer a;
    return takeAnswer(0, a) ? std::atoi(a.text.c_str()) : 0;
}

} // namespace qrv::platform::headless
