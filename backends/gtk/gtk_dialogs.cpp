// GTK dialogs: message boxes, file choosers and the colour chooser, modal
// to their owner window. Texts cross as CP932 on the core's side.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "backends/gtk/gtk_backend.h"

namespace qrv::platform::gtk {

namespace {

GtkWindow* ownerOf(WindowId owner)
{
    Win* w = findWin(owner ? owner : mainWindow());
    return w ? GTK_WINDOW(w->window) : nullptr;
}

// Runs a dialog modally and destroys it; returns its response.
int runModal(GtkWidget* dialog)
{
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

// The filter list: pairs of description and patterns ("*.txt;*.log"), each
// NUL-terminated, ending with an empty text or the end of the bytes.
void addFilters(GtkFileChooser* chooser, char const* filter, size_t bytes)
{
    size_t at = 0;
    auto next = [&](std::string& out) {
        if (!filter || at >= bytes)
            return false;
        size_t n = strnlen(filter + at, bytes - at);
        out.assign(filter + at, n);
        at += n + 1;
        return !out.empty();
    };
    std::string name, patterns;
    while (next(name) && next(patterns)) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, toUtf8(name.c_str()).c_str());
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = std::min(patterns.find(';', start), patterns.size());
            std::string one = toUtf8(patterns.substr(start, end - start).c_str());
            if (!one.empty())
                gtk_file_filter_add_pattern(f, one.c_str());
            start = end + 1;
        }
        gtk_file_chooser_add_filter(chooser, f);
    }
}

// The colour chooser's basic colours (0xBBGGRR, as the core's colours),
// eight a row: light, full, dark and darker shades, then greys.
constexpr uint32_t BASIC_COLORS[] = {
    0x8080FF,
    0x80FFFF,
    0x80FF80,
    0x80FF00,
    0xFFFF80,
    0xFF8000,
    0xC080FF,
    0xFF80FF,
    0x0000FF,
    0x00FFFF,
    0x00FF80,
    0x40FF00,
    0xFFFF00,
    0xC08000,
    0xC08080,
    0xFF00FF,
    0x404080,
    0x4080FF,
    0x00FF00,
    0x808000,
    0x804000,
    0xFF8080,
    0x400080,
    0x8000FF,
    0x000080,
    0x0080FF,
    0x008000,
    0x408000,
    0xFF0000,
    0xA00000,
    0x800080,
    0xFF0080,
    0x000040,
    0x004080,
    0x004000,
    0x404000,
    0x800000,
    0x400000,
    0x400040,
    0x800040,
    0x000000,
    0x008080,
    0x408080,
    0x808080,
    0x808040,
    0xC0C0C0,
    0x400040,
    0xFFFFFF,
};

class GtkDialogs final : public DialogService {
public:
    int messageBox(WindowId owner, char const* text, char const* caption, uint32_t style) override
    {
        GtkMessageType type = GTK_MESSAGE_OTHER;
        switch (style & 0xF0) {
        case MB_ICONERROR_:
            type = GTK_MESSAGE_ERROR;
            break;
        case MB_ICONWARNING_:
            type = GTK_MESSAGE_WARNING;
            break;
        case MB_ICONINFO_:
            type = GTK_MESSAGE_INFO;
            break;
        default:
            break;
        }
        GtkButtonsType buttons = GTK_BUTTONS_OK;
        if ((style & 0xF) == MB_OKCANCEL_)
            buttons = GTK_BUTTONS_OK_CANCEL;
        else if ((style & 0xF) == MB_YESNO_)
            buttons = GTK_BUTTONS_YES_NO;
        GtkWidget* box
            = gtk_message_dialog_new(ownerOf(owner), GTK_DIALOG_MODAL, type, buttons, "%s", toUtf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(box), toUtf8(caption).c_str());
        // Return presses the first button, as on the system's own boxes.
        gtk_dialog_set_default_response(
            GTK_DIALOG(box), buttons == GTK_BUTTONS_YES_NO ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
        switch (runModal(box)) {
        case GTK_RESPONSE_OK:
            return ID_OK;
        case GTK_RESPONSE_YES:
            return ID_YES;
        case GTK_RESPONSE_NO:
            return ID_NO;
        default:
            // Closing the box is its cancel, or its only answer.
            return buttons == GTK_BUTTONS_OK ? ID_OK : buttons == GTK_BUTTONS_YES_NO ? ID_NO : ID_CANCEL;
        }
    }

    bool fileDialog(FileDialogRequest& request) override
    {
        // Titled as the system's own file dialogs are.
        GtkWidget* dialog = gtk_file_chooser_dialog_new(request.save ? "Save As" : "Open", ownerOf(request.owner),
            request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
            request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        addFilters(chooser, request.filter, request.filterBytes);
        if (request.fileName && request.fileNameSize && *request.fileName) {
            std::string initial = toUtf8(request.fileName);
            if (request.save)
                gtk_file_chooser_set_current_name(chooser, initial.c_str());
            else
                gtk_file_chooser_set_filename(chooser, initial.c_str());
        }
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        bool chosen = false;
        if (response == GTK_RESPONSE_ACCEPT && request.fileName && request.fileNameSize) {
            if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
                std::string cp932 = fromUtf8(path);
                g_free(path);
                size_t n = std::min(cp932.size(), request.fileNameSize - 1);
                std::memcpy(request.fileName, cp932.data(), n);
                request.fileName[n] = 0;
                chosen = true;
            }
        }
        gtk_widget_destroy(dialog);
        return chosen;
    }

    bool colorDialog(WindowId owner, uint32_t& color, uint32_t custom[16], bool fullOpen) override
    {
        // Titled as the system colour dialog is, so it can be found.
        GtkWidget* dialog = gtk_color_chooser_dialog_new("Color", ownerOf(owner));
        GtkColorChooser* chooser = GTK_COLOR_CHOOSER(dialog);
        GdkRGBA start { (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0, 1 };
        auto rgba = [](uint32_t bgr) {
            return GdkRGBA { (bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0, 1 };
        };
        // A palette of our own replaces the toolkit's: the basic colours
        // first, then the 16 custom ones.
        GdkRGBA basic[std::size(BASIC_COLORS)], palette[16];
        for (size_t i = 0; i < std::size(BASIC_COLORS); ++i)
            basic[i] = rgba(BASIC_COLORS[i]);
        for (int i = 0; i < 16; ++i)
            palette[i] = rgba(custom[i]);
        gtk_color_chooser_set_use_alpha(chooser, FALSE);
        gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, int(std::size(basic)), basic);
        gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, 16, palette);
        gtk_color_chooser_set_rgba(chooser, &start);
        g_object_set(dialog, "show-editor", fullOpen ? TRUE : FALSE, nullptr);
        // Return confirms, as in the other dialogs.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        bool chosen = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
        if (chosen) {
            GdkRGBA c;
            gtk_color_chooser_get_rgba(chooser, &c);
            auto byte = [](double v) { return uint32_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
            color = byte(c.red) | byte(c.green) << 8 | byte(c.blue) << 16;
        }
        gtk_widget_destroy(dialog);
        return chosen;
    }
};

} // namespace

std::unique_ptr<DialogService> createDialogService()
{
    return std::make_unique<GtkDialogs>();
}

} // namespace qrv::platform::gtk
