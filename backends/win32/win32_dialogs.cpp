// Dialogs on Win32: MessageBox, the common file dialogs with the script's
// filter list, and ChooseColor with the script's 16 custom colours.
#include <algorithm>
#include <cstring>

#include "backends/win32/win32_backend.h"

#include <commdlg.h>

namespace qrv::platform::win32 {

namespace {

// A file name the dialog writes into: as long as the longest path it takes.
constexpr size_t FILE_BUFFER = 32768;

HWND ownerOf(WindowId w)
{
    HWND h = reinterpret_cast<HWND>(w);
    return h && IsWindow(h) ? h : nullptr;
}

class Win32Dialogs final : public DialogService {
public:
    int messageBox(WindowId owner, char const* text, char const* caption, uint32_t style) override
    {
        return MessageBoxW(ownerOf(owner), wide(text).c_str(), wide(caption).c_str(), UINT(style));
    }

    bool fileDialog(FileDialogRequest& request) override
    {
        if (!request.fileName || request.fileNameSize == 0)
            return false;
        // The filter list keeps its NULs; it must end with two of them.
        std::wstring filter = wide(request.filter, request.filterBytes);
        filter.append(2, L'\0');
        std::vector<wchar_t> file(FILE_BUFFER, L'\0');
        std::wstring initial = wide(request.fileName, strnlen(request.fileName, request.fileNameSize));
        std::copy_n(initial.begin(), std::min(initial.size(), file.size() - 1), file.begin());
        OPENFILENAMEW ofn {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = ownerOf(request.owner);
        ofn.lpstrFilter = request.filter ? filter.c_str() : nullptr;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = DWORD(file.size());
        ofn.Flags = request.flags;
        BOOL ok = request.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
        // A name the scripts cannot hold is refused as a cancel.
        std::string chosen;
        if (!ok || !narrowExact(file.data(), chosen))
            return false;
        size_t n = std::min(chosen.size(), request.fileNameSize - 1);
        std::memcpy(request.fileName, chosen.data(), n);
        request.fileName[n] = 0;
        return true;
    }

    bool colorDialog(WindowId owner, uint32_t& color, uint32_t custom[16], bool fullOpen) override
    {
        COLORREF table[16];
        std::copy_n(custom, 16, table);
        CHOOSECOLORW cc {};
        cc.lStructSize = sizeof cc;
        cc.hwndOwner = ownerOf(owner);
        cc.rgbResult = color;
        cc.lpCustColors = table;
        cc.Flags = CC_RGBINIT | (fullOpen ? CC_FULLOPEN : 0);
        BOOL chosen = ChooseColorW(&cc);
        // Custom colours the user defined stay, even when the dialog is
        // cancelled, as the system's own table does.
        std::copy_n(table, 16, custom);
        if (!chosen)
            return false;
        color = cc.rgbResult;
        return true;
    }
};

} // namespace

std::unique_ptr<DialogService> createDialogService()
{
    return std::make_unique<Win32Dialogs>();
}

} // namespace qrv::platform::win32
