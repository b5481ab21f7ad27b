// GTK controls placed in a window's GtkFixed at the core's pixel position
// and size, reporting at the moments the headless controls do (see
// backends/headless/headless_controls.cpp):
// - push button: BN_CLICKED when clicked; check box: toggles, BN_CLICKED;
// - single-line edit: EN_CHANGE when its text is set (once) or typed (per
//   change), EN_SETFOCUS / EN_KILLFOCUS;
// - multi-line edit: EN_CHANGE only for typed text, the focus reports;
// - drop-down list and list box: SELCHANGE when the user picks an item;
//   a selection set by the program reports nothing.
// Changes the program makes run "quiet" so the toolkit's own signals for
// them do not report twice or where the standard controls stay silent.
//
// Every control sits in a clip of exactly its rectangle, a GtkLayout with
// windows of its own: the toolkit's widgets ask for more room than the
// core's sizes give them and must neither draw nor take clicks outside it,
// nor grow the window. A closed drop-down list is one line high (its list
// opens in a popup), and labels wrap inside their rectangle.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "backends/gtk/gtk_backend.h"
#include "base/cp932.h"

namespace qrv::platform::gtk {

namespace {

struct Ctl : ControlState {
    using ControlState::ControlState;
    GtkWidget* outer = nullptr; // the clip in the GtkFixed (the id)
    GtkWidget* body = nullptr; // what the clip holds: the inner widget or its scrolled window
    GtkWidget* inner = nullptr; // the button, label, entry, text view, combo or list
    int quiet = 0;
    GtkCssProvider* font = nullptr; // the object font's style, when one is set
};

// A style sheet giving a control the face the text service resolved its
// font to, at its pixel size, so its text matches what the same font draws
// on screens. It names the control's outer widget and everything inside it
// (a button's label, list rows added later), which inherit no font from a
// style set on the outer widget alone.
GtkCssProvider* fontStyle(char const* widgetName, FontFace const& face)
{
    std::string family;
    for (char ch : face.family)
        if (ch != '"' && ch != '\\' && ch != '\n')
            family += ch;
    std::string css = std::string("#") + widgetName + ", #" + widgetName + " * { font-family: \"" + family
        + "\"; font-size: " + std::to_string(face.pixels) + "px; font-weight: " + (face.bold ? "bold" : "normal")
        + "; font-style: " + (face.italic ? "italic" : "normal") + "; }";
    GtkCssProvider* p = gtk_css_provider_new();
    if (!gtk_css_provider_load_from_data(p, css.c_str(), -1, nullptr)) {
        g_object_unref(p);
        return nullptr;
    }
    return p;
}

// Smaller paddings and no minimum sizes of the theme's own, so a control
// fits the usual 24-pixel rows; what is still larger is clipped.
char const COMPACT_CSS[] = ".qrv-control, .qrv-control * { min-height: 0; min-width: 0; }\n"
                           "button.qrv-control, .qrv-control button, entry.qrv-control "
                           "{ padding-top: 0; padding-bottom: 0; }\n";

void addCompactStyle()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    GtkCssProvider* p = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(p, COMPACT_CSS, -1, nullptr))
        gtk_style_context_add_provider_for_screen(
            gdk_screen_get_default(), GTK_STYLE_PROVIDER(p), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(p); // the screen keeps its reference
}

// The clip's size: the rectangle, but a closed drop-down list only as high
// as its one line.
void fitClip(Ctl* k)
{
    int32_t width = std::max(k->desc.width, 1), height = std::max(k->desc.height, 1);
    if (k->desc.cls == ControlClass::ComboList) {
        gtk_widget_set_size_request(k->body, width, -1);
        // A hidden widget measures nothing, nor a list without items (its
        // items come after it is made): it is measured shown, holding one.
        gtk_widget_show_all(k->body);
        GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(k->inner));
        bool const empty = !model || gtk_tree_model_iter_n_children(model, nullptr) == 0;
        ++k->quiet;
        if (empty)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(k->inner), "Ag");
        int line = 0;
        gtk_widget_get_preferred_height(k->body, &line, nullptr);
        if (empty)
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(k->inner));
        --k->quiet;
        height = std::min(height, std::max(line, 1));
    }
    gtk_widget_set_size_request(k->outer, width, height);
}

class GtkControls;
GtkControls* g_self = nullptr;

// Multi-line texts are CR LF in the core and LF in the toolkit.
std::string toToolkit(char const* cp932)
{
    std::string s = toUtf8(cp932);
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

std::string fromToolkit(std::string const& utf8, bool lines)
{
    std::string s = fromUtf8(utf8.c_str());
    if (!lines)
        return s;
    std::string out;
    for (char ch : s) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

class GtkControls final : public ControlService {
public:
    GtkControls() { g_self = this; }
    ~GtkControls() override
    {
        // The widgets may be gone with their windows; the styles are the
        // screen's and go here.
        for (auto& [id, k] : m_controls)
            dropFont(k.get());
        if (g_self == this)
            g_self = nullptr;
    }

    void setReportHandler(ControlReport report) override { m_report = report; }

    // Closes the open drop-down lists of a window (0: of every window).
    void closeLists(WindowId window)
    {
        for (auto& [id, k] : m_controls)
            if (k->desc.cls == ControlClass::ComboList && (!window || k->desc.parent == window))
                gtk_combo_box_popdown(GTK_COMBO_BOX(k->inner));
    }

    ControlId createControl(ControlDesc const& desc) override
    {
        GtkWidget* fixed = controlParent(desc.parent);
        if (!fixed)
            return 0;
        addCompactStyle();
        auto c = std::make_unique<Ctl>(desc);
        std::string label = toUtf8(c->text.c_str());
        switch (desc.cls) {
        case ControlClass::PushButton:
            c->body = c->inner = gtk_button_new_with_label(label.c_str());
            break;
        case ControlClass::CheckBox:
            c->body = c->inner = gtk_check_button_new_with_label(label.c_str());
            break;
        case ControlClass::Static:
            c->body = c->inner = gtk_label_new(label.c_str());
            gtk_label_set_xalign(GTK_LABEL(c->inner), 0);
            gtk_label_set_yalign(GTK_LABEL(c->inner), 0);
            gtk_label_set_line_wrap(GTK_LABEL(c->inner), TRUE);
            gtk_label_set_line_wrap_mode(GTK_LABEL(c->inner), PANGO_WRAP_WORD_CHAR);
            break;
        case ControlClass::Edit:
            c->body = c->inner = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(c->inner), label.c_str());
            gtk_entry_set_width_chars(GTK_ENTRY(c->inner), 1);
            break;
        case ControlClass::MultiLineEdit: {
            c->body = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(c->body), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c->body), GTK_SHADOW_IN); // the edit's frame
            c->inner = gtk_text_view_new();
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(c->inner), GTK_WRAP_CHAR);
            gtk_text_buffer_set_text(
                gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->inner)), toToolkit(c->text.c_str()).c_str(), -1);
            gtk_text_view_set_editable(GTK_TEXT_VIEW(c->inner), !desc.readOnly);
            gtk_container_add(GTK_CONTAINER(c->body), c->inner);
            break;
        }
        case ControlClass::ComboList:
            c->body = c->inner = gtk_combo_box_text_new();
            break;
        case ControlClass::ListBox:
            c->body = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(c->body), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
            c->inner = gtk_list_box_new();
            gtk_container_add(GTK_CONTAINER(c->body), c->inner);
            break;
        }
        Ctl* k = c.get();
        connect(k);
        gtk_style_context_add_class(gtk_widget_get_style_context(k->body), "qrv-control");
        gtk_widget_set_size_request(k->body, std::max(desc.width, 1), std::max(desc.height, 1));
        k->outer = gtk_layout_new(nullptr, nullptr);
        gtk_layout_put(GTK_LAYOUT(k->outer), k->body, 0, 0);
        fitClip(k);
        gtk_fixed_put(GTK_FIXED(fixed), k->outer, desc.x, desc.y);
        gtk_widget_show_all(k->outer);
        ControlId id = reinterpret_cast<ControlId>(k->outer);
        m_controls[id] = std::move(c);
        return id;
    }

    void destroyControl(ControlId c) override
    {
        auto it = m_controls.find(c);
        if (it == m_controls.end())
            return;
        Ctl* k = it->second.get();
        ++k->quiet; // its focus leaving is no report any more
        dropFont(k);
        // An open list holds the pointer and keyboard grab; destroyed open,
        // its popup would keep them for good.
        if (k->desc.cls == ControlClass::ComboList)
            gtk_combo_box_popdown(GTK_COMBO_BOX(k->inner));
        gtk_widget_destroy(k->outer);
        m_controls.erase(it);
        m_items.erase(c);
        if (m_focus == c)
            m_focus = 0;
    }

    void setText(ControlId c, char const* text) override
    {
        Ctl* k = find(c);
        if (!k)
            return;
        ++k->quiet;
        std::string utf8 = toUtf8(text);
        switch (k->desc.cls) {
        case ControlClass::Edit:
            gtk_entry_set_text(GTK_ENTRY(k->inner), utf8.c_str());
            break;
        case ControlClass::MultiLineEdit:
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(k->inner)), toToolkit(text).c_str(), -1);
            break;
        case ControlClass::PushButton:
        case ControlClass::CheckBox:
            gtk_button_set_label(GTK_BUTTON(k->inner), utf8.c_str());
            break;
        case ControlClass::Static:
            gtk_label_set_text(GTK_LABEL(k->inner), utf8.c_str());
            break;
        default:
            break;
        }
        k->text = text ? text : "";
        --k->quiet;
        if (k->desc.cls == ControlClass::Edit)
            report(c, EN_CHANGE_);
    }

    std::string text(ControlId c) override
    {
        Ctl* k = find(c);
        if (!k)
            return {};
        if (k->desc.cls == ControlClass::Edit)
            return fromToolkit(gtk_entry_get_text(GTK_ENTRY(k->inner)), false);
        if (k->desc.cls == ControlClass::MultiLineEdit) {
            GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(k->inner));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(b, &start, &end);
            gchar* t = gtk_text_buffer_get_text(b, &start, &end, FALSE);
            std::string out = fromToolkit(t, true);
            g_free(t);
            return out;
        }
        return k->text;
    }

    void setTextLimit(ControlId c, int32_t limit) override
    {
        if (Ctl* k = find(c))
            k->setLimit(limit);
    }

    int32_t textLimit(ControlId c) override
    {
        Ctl* k = find(c);
        return k ? k->limit() : 0;
    }

    void setReadOnly(ControlId c, bool readOnly) override
    {
        Ctl* k = find(c);
        if (!k)
            return;
        if (k->desc.cls == ControlClass::Edit)
            gtk_editable_set_editable(GTK_EDITABLE(k->inner), !readOnly);
        else if (k->desc.cls == ControlClass::MultiLineEdit)
            gtk_text_view_set_editable(GTK_TEXT_VIEW(k->inner), !readOnly);
    }

    void setCheck(ControlId c, int32_t state) override
    {
        Ctl* k = find(c);
        if (!k || k->desc.cls != ControlClass::CheckBox)
            return;
        ++k->quiet;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(k->inner), state != 0);
        --k->quiet;
    }

    int32_t check(ControlId c) override
    {
        Ctl* k = find(c);
        return k && k->desc.cls == ControlClass::CheckBox && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(k->inner))
            ? 1
            : 0;
    }

    void resetItems(ControlId c) override
    {
        Ctl* k = find(c);
        if (!k || !k->isList())
            return;
        ++k->quiet;
        if (k->desc.cls == ControlClass::ComboList) {
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(k->inner));
        } else {
            GList* rows = gtk_container_get_children(GTK_CONTAINER(k->inner));
            for (GList* i = rows; i; i = i->next)
                gtk_widget_destroy(GTK_WIDGET(i->data));
            g_list_free(rows);
        }
        m_items[c].clear();
        --k->quiet;
    }

    int32_t addItem(ControlId c, char const* text) override
    {
        Ctl* k = find(c);
        if (!k || !k->isList())
            return -1;
        std::string utf8 = toUtf8(text);
        if (k->desc.cls == ControlClass::ComboList) {
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(k->inner), utf8.c_str());
        } else {
            GtkWidget* label = gtk_label_new(utf8.c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_list_box_insert(GTK_LIST_BOX(k->inner), label, -1);
            gtk_widget_show(label);
            gtk_widget_show(gtk_widget_get_parent(label));
        }
        auto& items = m_items[c];
        items.emplace_back(text ? text : "");
        return int32_t(items.size()) - 1;
    }

    bool deleteItem(ControlId c, int32_t index) override
    {
        Ctl* k = find(c);
        auto& items = m_items[c];
        if (!k || index < 0 || index >= int32_t(items.size()))
            return false;
        ++k->quiet;
        if (k->desc.cls == ControlClass::ComboList)
            gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(k->inner), index);
        else if (GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(k->inner), index))
            gtk_widget_destroy(GTK_WIDGET(row));
        items.erase(items.begin() + index);
        --k->quiet;
        return true;
    }

    int32_t itemCount(ControlId c) override
    {
        auto it = m_items.find(c);
        return find(c) && it != m_items.end() ? int32_t(it->second.size()) : 0;
    }

    bool itemText(ControlId c, int32_t index, std::string& out) override
    {
        auto it = m_items.find(c);
        if (!find(c) || it == m_items.end() || index < 0 || index >= int32_t(it->second.size()))
            return false;
        out = it->second[size_t(index)];
        return true;
    }

    // An index outside the list clears the selection (and reports failure).
    bool selectItem(ControlId c, int32_t index) override
    {
        Ctl* k = find(c);
        if (!k || !k->isList())
            return false;
        bool inside = index >= 0 && index < itemCount(c);
        ++k->quiet;
        if (k->desc.cls == ControlClass::ComboList) {
            gtk_combo_box_set_active(GTK_COMBO_BOX(k->inner), inside ? index : -1);
        } else {
            GtkListBoxRow* row = inside ? gtk_list_box_get_row_at_index(GTK_LIST_BOX(k->inner), index) : nullptr;
            gtk_list_box_select_row(GTK_LIST_BOX(k->inner), row);
        }
        --k->quiet;
        return inside;
    }

    int32_t selectedItem(ControlId c) override
    {
        Ctl* k = find(c);
        if (!k || !k->isList())
            return -1;
        if (k->desc.cls == ControlClass::ComboList)
            return gtk_combo_box_get_active(GTK_COMBO_BOX(k->inner));
        GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(k->inner));
        return row ? gtk_list_box_row_get_index(row) : -1;
    }

    // The standard controls report a focus change at once; the toolkit
    // tells of it only when its window is active, so the reports are made
    // here and the toolkit's own ones for this change are not repeated.
    void setFocus(ControlId c) override
    {
        Ctl* k = find(c);
        if (!k || m_focus == c)
            return;
        ControlId old = m_focus;
        m_focus = c;
        ++m_focusQuiet;
        gtk_widget_grab_focus(k->inner);
        --m_focusQuiet;
        if (Ctl* o = find(old); o && o->isEdit())
            report(old, EN_KILLFOCUS_);
        if (k->isEdit() && m_focus == c)
            report(c, EN_SETFOCUS_);
    }

    ControlId focused() override { return m_focus; }

    // Font 0, or one the text service cannot name, leaves the toolkit's own.
    void setFont(ControlId c, FontHandle font) override
    {
        Ctl* k = find(c);
        if (!k)
            return;
        dropFont(k);
        FontFace face;
        if (!font || !platform::text().fontFace(font, face) || face.pixels <= 0)
            return;
        std::string name = "qrv-control-" + std::to_string(++m_styled);
        gtk_widget_set_name(k->outer, name.c_str());
        k->font = fontStyle(name.c_str(), face);
        if (k->font)
            gtk_style_context_add_provider_for_screen(
                gdk_screen_get_default(), GTK_STYLE_PROVIDER(k->font), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        fitClip(k); // a drop-down list's line follows its font
    }

    void click(ControlId c) override
    {
        Ctl* k = find(c);
        if (k && (k->desc.cls == ControlClass::PushButton || k->desc.cls == ControlClass::CheckBox))
            gtk_button_clicked(GTK_BUTTON(k->inner));
    }

private:
    static void dropFont(Ctl* k)
    {
        if (!k->font)
            return;
        gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(k->font));
        g_object_unref(k->font);
        k->font = nullptr;
    }

    Ctl* find(ControlId c)
    {
        auto it = m_controls.find(c);
        return it == m_controls.end() ? nullptr : it->second.get();
    }

    Ctl* byWidget(GtkWidget* inner)
    {
        for (auto& [id, k] : m_controls)
            if (k->inner == inner)
                return k.get();
        return nullptr;
    }

    void report(ControlId c, int32_t code)
    {
        Ctl* k = find(c);
        if (!k || k->quiet || !m_report)
            return;
        m_report(k->desc.parent, c, k->desc.controlId, code);
    }

    void reportWidget(GtkWidget* inner, int32_t code)
    {
        if (Ctl* k = byWidget(inner))
            report(reinterpret_cast<ControlId>(k->outer), code);
    }

    static void onClicked(GtkWidget* w, gpointer) { g_self->reportWidget(w, BN_CLICKED_); }
    static void onChanged(GtkWidget* w, gpointer) { g_self->reportWidget(w, EN_CHANGE_); }
    static void onBufferChanged(GtkTextBuffer*, gpointer view) { g_self->reportWidget(GTK_WIDGET(view), EN_CHANGE_); }
    static void onComboChanged(GtkWidget* w, gpointer) { g_self->reportWidget(w, CBN_SELCHANGE_); }
    static void onRowSelected(GtkListBox* w, GtkListBoxRow*, gpointer)
    {
        g_self->reportWidget(GTK_WIDGET(w), LBN_SELCHANGE_);
    }

    static gboolean onFocusIn(GtkWidget* w, GdkEvent*, gpointer)
    {
        GtkControls* self = g_self;
        Ctl* k = self->byWidget(w);
        if (!k || self->m_focusQuiet)
            return FALSE;
        ControlId c = reinterpret_cast<ControlId>(k->outer);
        if (self->m_focus == c)
            return FALSE;
        ControlId old = self->m_focus;
        self->m_focus = c;
        if (Ctl* o = self->find(old); o && o->isEdit())
            self->report(old, EN_KILLFOCUS_);
        if (k->isEdit())
            self->report(c, EN_SETFOCUS_);
        return FALSE;
    }

    // Typing is limited to limit bytes of the core's code page (a line end
    // of a multi-line box counting as CR LF), never splitting a character.
    static bool admitsTyped(GtkWidget* inner, std::string const& have, gchar const* text, gint length)
    {
        Ctl* k = g_self->byWidget(inner);
        if (!k || k->quiet || k->limit() == 0)
            return true;
        bool lines = k->desc.cls == ControlClass::MultiLineEdit;
        std::string const adding(text, length < 0 ? std::strlen(text) : size_t(length));
        return k->admits(fromToolkit(have, lines).size(), fromToolkit(adding, lines).size());
    }

    static void onInsert(GtkEditable* e, gchar* text, gint length, gint*, gpointer)
    {
        if (!admitsTyped(GTK_WIDGET(e), gtk_entry_get_text(GTK_ENTRY(e)), text, length))
            g_signal_stop_emission_by_name(e, "insert-text");
    }

    static void onBufferInsert(GtkTextBuffer* b, GtkTextIter*, gchar* text, gint length, gpointer view)
    {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(b, &start, &end);
        gchar* have = gtk_text_buffer_get_text(b, &start, &end, FALSE);
        bool admitted = admitsTyped(GTK_WIDGET(view), have, text, length);
        g_free(have);
        if (!admitted)
            g_signal_stop_emission_by_name(b, "insert-text");
    }

    void connect(Ctl* k)
    {
        switch (k->desc.cls) {
        case ControlClass::PushButton:
        case ControlClass::CheckBox:
            g_signal_connect(k->inner, "clicked", G_CALLBACK(onClicked), nullptr);
            break;
        case ControlClass::Edit:
            g_signal_connect(k->inner, "changed", G_CALLBACK(onChanged), nullptr);
            g_signal_connect(k->inner, "insert-text", G_CALLBACK(onInsert), nullptr);
            break;
        case ControlClass::MultiLineEdit:
            g_signal_connect(
                gtk_text_view_get_buffer(GTK_TEXT_VIEW(k->inner)), "changed", G_CALLBACK(onBufferChanged), k->inner);
            g_signal_connect(
                gtk_text_view_get_buffer(GTK_TEXT_VIEW(k->inner)), "insert-text", G_CALLBACK(onBufferInsert), k->inner);
            break;
        case ControlClass::ComboList:
            g_signal_connect(k->inner, "changed", G_CALLBACK(onComboChanged), nullptr);
            break;
        case ControlClass::ListBox:
            g_signal_connect(k->inner, "row-selected", G_CALLBACK(onRowSelected), nullptr);
            break;
        case ControlClass::Static:
            break;
        }
        g_signal_connect(k->inner, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
    }

    std::map<ControlId, std::unique_ptr<Ctl>> m_controls;
    std::map<ControlId, std::vector<std::string>> m_items;
    ControlId m_focus = 0;
    int m_focusQuiet = 0;
    uint32_t m_styled = 0; // widget names given for font styles
    ControlReport m_report = nullptr;
};

} // namespace

void closeOpenLists(WindowId window)
{
    if (g_self)
        g_self->closeLists(window);
}

std::unique_ptr<ControlService> createControlService()
{
    return std::make_unique<GtkControls>();
}

} // namespace qrv::platform::gtk
