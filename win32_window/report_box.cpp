// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_box.h"

#include "dpi.h"
#include "window_fonts.h"

#include <algorithm>
#include <memory>

namespace {

constexpr wchar_t className[] = L"TarvwCheckReportBox";
constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD extendedStyle = WS_EX_DLGMODALFRAME;

// In twips, as the window is laid out: the margin, the widest a line of
// text runs before it wraps, and the OK button.
constexpr int margin = 165;
constexpr int widestText = 5400;
constexpr layout::Rect okButton{0, 0, 1125, 345};

// What a box holds until it goes: its font, a message box's at the DPI it
// opened on.
struct Box {
    HFONT font = nullptr;
    ~Box() { DeleteObject(font); }
};

LRESULT CALLBACK boxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // OK, and Enter and Esc as the dialog manager sends them.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            DestroyWindow(window);
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_ACTIVATE:
        // Whenever the box is the active window, Enter and Space press OK.
        if (LOWORD(wParam) != WA_INACTIVE)
            SetFocus(GetDlgItem(window, IDOK));
        return 0;
    case WM_NCDESTROY: delete reinterpret_cast<Box*>(GetWindowLongPtrW(window, GWLP_USERDATA)); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Registered with the first box.
ATOM boxAtom = 0;

void registerClass(HINSTANCE instance)
{
    if (boxAtom)
        return;
    WNDCLASSEXW boxClass{};
    boxClass.cbSize = sizeof boxClass;
    boxClass.lpfnWndProc = boxProc;
    boxClass.hInstance = instance;
    boxClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    boxClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    boxClass.lpszClassName = className;
    boxAtom = RegisterClassExW(&boxClass);
}

BOOL CALLBACK countBox(HWND window, LPARAM count)
{
    if (isReportBox(window) && IsWindowVisible(window))
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// Where a box goes: in the middle of the work area of the owner's screen,
// as a message box stands, and each further box a title bar lower.
POINT placeFor(HWND owner, SIZE size, int dpi)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    int others = 0;
    EnumThreadWindows(GetCurrentThreadId(), countBox, reinterpret_cast<LPARAM>(&others));
    const int step = pixels(345, dpi) * others;
    return {std::max(work.left, work.left + (work.right - work.left - size.cx) / 2 + step),
            std::max(work.top, work.top + (work.bottom - work.top - size.cy) / 2 + step)};
}

} // namespace

HWND showReportBox(HWND owner, const std::wstring& title, const std::wstring& text)
{
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    registerClass(instance);
    const int dpi = dpiOf(owner);
    auto box = std::make_unique<Box>();
    const LOGFONTW message = messageLogFont(dpi);
    box->font = CreateFontIndirectW(&message);
    const HFONT font = box->font;

    // The text's size, wrapped at the widest line a box takes.
    RECT textRect{0, 0, pixels(widestText, dpi), 0};
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, old);
    DeleteDC(dc);

    const int gap = pixels(margin, dpi);
    const int iconSize = GetSystemMetrics(SM_CXICON);
    const int textLeft = gap + iconSize + gap;
    const int textHeight = std::max<int>(textRect.bottom, iconSize);
    const RECT ok = pixels(okButton, dpi);
    const int clientWidth = std::max<int>(textLeft + textRect.right + gap, ok.right + 2 * gap);
    const int clientHeight = gap + textHeight + gap + ok.bottom + gap;
    const RECT frame = windowRectFor({0, 0, clientWidth, clientHeight}, style, dpi);
    const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
    const POINT at = placeFor(owner, size, dpi);

    const HWND window = CreateWindowExW(extendedStyle, className, title.c_str(), style, at.x, at.y, size.cx, size.cy,
                                        owner, nullptr, instance, nullptr);
    if (!window)
        return nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box.release()));

    const HWND icon = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, gap, gap, iconSize,
                                      iconSize, window, nullptr, instance, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)), 0);
    const HWND label = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                       textLeft, gap + (textHeight - textRect.bottom) / 2, textRect.right,
                                       textRect.bottom, window, nullptr, instance, nullptr);
    const HWND button = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                        (clientWidth - ok.right) / 2, clientHeight - gap - ok.bottom, ok.right,
                                        ok.bottom, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                                        instance, nullptr);
    for (const HWND control : {label, button})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    MessageBeep(MB_ICONWARNING);
    ShowWindow(window, SW_SHOW);
    return window;
}

bool isReportBox(HWND window)
{
    return window && boxAtom && GetClassLongPtrW(window, GCW_ATOM) == boxAtom;
}
