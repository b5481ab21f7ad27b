// The Win32 backend: real windows, GDI surfaces and standard controls. The
// window procedures turn messages into the core's events, queued here and
// handed out by the event service in order; control reports go straight to
// the core's report handler, as WM_COMMAND does.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace qrv::platform::win32 {

// Window classes: screen type 3 (and a preview's type 7) use the main class,
// popups and sizeable windows the screen class.
constexpr wchar_t MAIN_CLASS[] = L"tavwnd0";
constexpr wchar_t SAVER_CLASS[] = L"tavwndp"; // the main class while a screen saver runs
constexpr wchar_t SCREEN_CLASS[] = L"tavwnd1";
constexpr UINT WM_QRV_ERROR = 0x7400; // the error report's private message
constexpr UINT_PTR TIMER_ID = 1;

// Queued events, handed out first by nextEvent.
std::deque<Event>& queue();
void post(EventType type, HWND w, int32_t a = 0, int32_t b = 0, int32_t c = 0);

// Registers the window classes once; false when the system refuses.
bool registerClasses();
// The main window class is the saver's from now on.
void useSaverClass();
// The main window (the first captioned one), whose WM_TIMER drives timer 1.
HWND mainWindow();

// WM_COMMAND of a control, from a window procedure (win32_controls.cpp).
void controlCommand(HWND parent, WPARAM wParam, LPARAM lParam);

// The logical palette selected into the memory DC whose DIB holds these
// pixels, or null (win32_surfaces.cpp); the windows realise it.
HPALETTE paletteForPixels(uint8_t const* pixels);

// CP932 texts of the core as UTF-16 and back (texts cut at their NUL).
std::wstring wide(char const* cp932);
std::wstring wide(char const* cp932, size_t bytes);
std::string narrow(wchar_t const* text);
// False, with out empty, when a character has no CP932 form: for names, where
// a near character ("e" for "é") would name another file.
bool narrowExact(wchar_t const* text, std::string& out);

std::unique_ptr<EventService> createEventService();
std::unique_ptr<WindowService> createWindowService();
std::unique_ptr<SurfaceService> createSurfaceService();
std::unique_ptr<InputService> createInputService();
std::unique_ptr<DialogService> createDialogService();
std::unique_ptr<ControlService> createControlService();
std::unique_ptr<MediaService> createMediaService();

} // namespace qrv::platform::win32
