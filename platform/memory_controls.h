// Controls kept in memory: push buttons, edits, labels, check boxes,
// drop-down lists and list boxes that report like the standard controls.
// The headless backend's controls, and the model behind the web backend's
// page elements (which mirror it).
//
// Reports (all synchronous, through the report handler):
// - push button: BN_CLICKED when clicked;
// - check box: a click toggles it and reports BN_CLICKED;
// - single-line edit: EN_CHANGE when its text is set or typed (one report per
//   typed character), EN_SETFOCUS and EN_KILLFOCUS;
// - multi-line edit: EN_CHANGE only for typed text, EN_SETFOCUS and
//   EN_KILLFOCUS;
// - drop-down list and list box: CBN_SELCHANGE / LBN_SELCHANGE when the user
//   picks an item; a selection set by the program and focus changes report
//   nothing;
// - static label: nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qrv::platform {

struct MemoryControl : ControlState {
    using ControlState::ControlState;
    bool readOnly = false;
    int32_t check = 0;
    std::vector<std::string> items;
    int32_t selected = -1;
    FontHandle font = 0;
};

class MemoryControls : public ControlService {
public:
    void setReportHandler(ControlReport report) override { m_report = report; }
    ControlId createControl(ControlDesc const& desc) override;
    void destroyControl(ControlId c) override;
    void setText(ControlId c, char const* text) override;
    std::string text(ControlId c) override;
    void setTextLimit(ControlId c, int32_t limit) override;
    int32_t textLimit(ControlId c) override;
    void setReadOnly(ControlId c, bool readOnly) override;
    void setCheck(ControlId c, int32_t state) override;
    int32_t check(ControlId c) override;
    void resetItems(ControlId c) override;
    int32_t addItem(ControlId c, char const* text) override;
    bool deleteItem(ControlId c, int32_t index) override;
    int32_t itemCount(ControlId c) override;
    bool itemText(ControlId c, int32_t index, std::string& out) override;
    // An index outside the list clears the selection (and reports failure).
    bool selectItem(ControlId c, int32_t index) override;
    int32_t selectedItem(ControlId c) override;
    void setFocus(ControlId c) override;
    ControlId focused() override { return m_focus; }
    void setFont(ControlId c, FontHandle font) override;
    void click(ControlId c) override;

    // ---- what the user does (CP932 texts) ----

    // Selects everything in an edit and types the text over it: one
    // EN_CHANGE for the clearing and one per character taken.
    void type(ControlId c, std::string const& typed);
    // The user left the edit holding text (a page's input field reports
    // each change whole): taken up to the text limit, one EN_CHANGE.
    void edit(ControlId c, std::string const& text);
    // The user picks item index of a list (reported; out of range: refused).
    void pick(ControlId c, int32_t index);
    void userClick(ControlId c);
    // Clicks a check box whose state differs from state.
    void userCheck(ControlId c, int32_t state);
    bool exists(ControlId c) { return find(c) != nullptr; }

protected:
    MemoryControl* find(ControlId c);
    void report(ControlId c, int32_t code);

private:
    std::map<ControlId, MemoryControl> m_controls;
    ControlId m_next = 1;
    ControlId m_focus = 0;
    ControlReport m_report = nullptr;
};

} // namespace qrv::platform
