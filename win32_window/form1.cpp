// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include "call_in_flight.h"
#include "close_watch.h"
#include "dpi.h"
#include "report_box.h"
#include "speech_engine.h"
#include "text.h"
#include "window_fonts.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

using namespace layout;

namespace {

constexpr wchar_t className[] = L"TarvwCheckForm1";
constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// A report waits in a queue until this message, posted, comes back.
constexpr UINT reportMessage = WM_APP + 1;
// Posted when Combo1's list closes, to look at it once it has settled.
constexpr UINT comboSettledMessage = WM_APP + 2;
constexpr UINT_PTR reportTimer = 1;
// Clear of IDOK and IDCANCEL, which the dialog manager sends for Enter and Esc.
constexpr int firstControlId = 100;

// A Windows single-line edit keeps a pasted text only up to its first line
// break. This one takes all of it, on one line, as the core says.
LRESULT CALLBACK text1Proc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message != WM_PASTE || !IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(edit))
        return DefSubclassProc(edit, message, wParam, lParam);
    std::u16string text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const char16_t*>(GlobalLock(data))) {
            text = singleLine(units);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    const std::wstring line = wide(text);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.c_str()));
    return 0;
}

} // namespace

Form1::Form1(SpeechEngine& engine, HINSTANCE instance, int show, const std::function<void(Form1&)>& created)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    // The program's own icon, resource 1: the big one and the title bar's.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    CreateWindowExW(0, className, wide(caption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, nullptr, nullptr, instance, this);
    dpi_ = dpiOf(window_);
    createControls(instance);
    applyDpi();
    const RECT frame = windowRectFor(pixels(clientArea, dpi_), style, dpi_);
    SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    logic_ = std::make_unique<CheckWindow>(engine, static_cast<CheckWindowView&>(*this));
    if (created)
        created(*this);
    logic_->Form1_Load();
    ShowWindow(window_, show);
    focus_ = control(focusOrder().front());
    SetFocus(focus_);
    PostMessageW(window_, reportMessage, 0, 0);
}

Form1::~Form1() = default;

LRESULT CALLBACK Form1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* form = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Form1::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nothing reaches the logic while the window is being built.
    if (!logic_)
        return DefWindowProcW(window_, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND: {
        const auto from = reinterpret_cast<HWND>(lParam);
        if (from == control(Combo1))
            combo1Notified(HIWORD(wParam));
        else if (from == control(CmdTest) && HIWORD(wParam) == BN_CLICKED)
            logic_->CmdTest_Click();
        return 0;
    }
    case comboSettledMessage:
        combo1Settled();
        return 0;
    case WM_HSCROLL:
        scrolled(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        // It may come while a call is under way: the calls are made on the
        // library's thread, and this one handles its messages meanwhile.
        switch (closes_.request(static_cast<long long>(GetTickCount64()), call_in_flight::runningForMs())) {
        case close_requests::Action::close: {
            const CloseWatch watch;
            CloseWatch::tellWaiting();
            logic_->Form1_Unload();
            DestroyWindow(window_);
            return 0;
        }
        case close_requests::Action::endNow: CloseWatch::endNow();
        case close_requests::Action::wait: return 0;
        }
        return 0;
    case WM_ENDSESSION:
        // Windows ends the process after this without closing the window.
        if (wParam)
            logic_->Form1_Unload();
        return 0;
    case WM_DESTROY:
        // A control's own loop (a scroll bar's tracking) may take the
        // quit message for itself; the flag and a message to wake the
        // loop end it all the same.
        destroyed_ = true;
        PostQuitMessage(0);
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
        return 0;
    case WM_ACTIVATE:
        // The focus comes back to the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (const HWND focus = GetFocus(); focus && IsChild(window_, focus))
                focus_ = focus;
        } else if (focus_) {
            SetFocus(focus_);
        }
        return 0;
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        applyDpi();
        const RECT* suggested = reinterpret_cast<RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case reportMessage:
    case WM_TIMER:
        showReports();
        return 0;
    default: return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// What the list shows and the character the bars belong to never
// differ. A choice the user made runs Combo1_Click; a list closed any
// other way shows again what it showed before it was opened, which
// Windows does itself but Wine does not (Esc, F4, Alt+Up, Tab, a click
// elsewhere, all after moving through the open list).
void Form1::combo1Notified(int code)
{
    const HWND combo = control(Combo1);
    const auto shown = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    switch (code) {
    // Also when the user chooses the item already shown, and never for
    // a choice from code.
    case CBN_SELENDOK: combo1Click(); break;
    case CBN_SELENDCANCEL:
        if (shown != barsIndex_)
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(barsIndex_), 0);
        break;
    // The order of a closing list's notifications differs between
    // Windows versions and Wine: settle once all of them are in.
    case CBN_CLOSEUP: PostMessageW(window_, comboSettledMessage, 0, 0); break;
    // With the list closed, the keyboard and the wheel change the item
    // shown at once: that is the user's choice.
    case CBN_SELCHANGE:
        if (shown != barsIndex_ && !SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0))
            combo1Click();
        break;
    default: break;
    }
}

void Form1::combo1Settled()
{
    const HWND combo = control(Combo1);
    if (!SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) &&
        SendMessageW(combo, CB_GETCURSEL, 0, 0) != static_cast<LRESULT>(barsIndex_))
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(barsIndex_), 0);
}

void Form1::combo1Click()
{
    logic_->Combo1_Click();
    barsIndex_ = static_cast<int>(SendMessageW(control(Combo1), CB_GETCURSEL, 0, 0));
}

// Only a settled position counts: the steps, the ends and where the
// thumb is let go, never the positions it passes while dragged.
void Form1::scrolled(HWND bar, int request, int thumb)
{
    const auto id = std::ranges::find(controls, bar, [this](const ControlLayout& c) { return control(c.id); });
    if (id == controls.end() || id->kind != HScrollBar)
        return;
    const int before = GetScrollPos(bar, SB_CTL);
    int position = before;
    switch (request) {
    case SB_LINELEFT: position -= id->smallChange; break;
    case SB_LINERIGHT: position += id->smallChange; break;
    case SB_PAGELEFT: position -= id->largeChange; break;
    case SB_PAGERIGHT: position += id->largeChange; break;
    case SB_LEFT: position = scrollMin; break;
    case SB_RIGHT: position = scrollMax; break;
    // 16 bits carry the whole range, 0 to 32767.
    case SB_THUMBPOSITION: position = thumb; break;
    default: return;
    }
    position = std::clamp(position, scrollMin, scrollMax);
    if (position == before)
        return;
    SetScrollPos(bar, SB_CTL, position, TRUE);
    logic_->HScrl_Change(id->id);
}

// A box that took the activation while a scroll bar tracks the mouse would
// leave the bar's own loop repeating under it; it waits until nothing holds
// the mouse. The boxes do not block the window, which goes on
// as it is, Tab and all.
void Form1::showReports()
{
    // Told during Load, while a call's wait handles messages: the box is
    // the shown window's, so it waits for the window (posted again below).
    if (!IsWindowVisible(window_))
        return;
    if (GetCapture()) {
        SetTimer(window_, reportTimer, 100, nullptr);
        return;
    }
    KillTimer(window_, reportTimer);
    for (;;) {
        std::wstring report;
        {
            const std::lock_guard lock(reportsMutex_);
            if (reports_.empty())
                return;
            report = std::move(reports_.front());
            reports_.pop_front();
        }
        showReportBox(window_, wide(caption), report);
    }
}

void Form1::createControls(HINSTANCE instance)
{
    // Created in Tab order, which is the order of the window's children;
    // each caption label goes just before the control it names, where
    // assistive technology looks for a control's name.
    std::vector<Control> order;
    for (const Control id : focusOrder()) {
        if (const auto label = captionLabel(id))
            order.push_back(*label);
        order.push_back(id);
    }
    for (const ControlLayout& c : controls)
        if (std::ranges::find(order, c.id) == order.end())
            order.push_back(c.id);

    for (const Control id : order) {
        const ControlLayout& c = of(id);
        const wchar_t* kind = L"STATIC";
        DWORD controlStyle = WS_CHILD | WS_VISIBLE;
        DWORD extended = 0;
        switch (c.kind) {
        case Label: controlStyle |= SS_LEFT | SS_NOPREFIX; break;
        case DropDownList:
            kind = L"COMBOBOX";
            controlStyle |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS;
            break;
        case HScrollBar:
            kind = L"SCROLLBAR";
            controlStyle |= WS_TABSTOP | SBS_HORZ;
            break;
        case TextBox:
            kind = L"EDIT";
            controlStyle |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
            extended = WS_EX_CLIENTEDGE;
            break;
        case Button:
            kind = L"BUTTON";
            controlStyle |= WS_TABSTOP | BS_PUSHBUTTON;
            break;
        }
        const auto menuId = reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstControlId + static_cast<int>(id)));
        controls_[static_cast<size_t>(id)] = CreateWindowExW(extended, kind, wide(c.text).c_str(), controlStyle,
                                                             0, 0, 0, 0, window_, menuId, instance, nullptr);
    }

    for (const auto name : characterNames)
        SendMessageW(control(Combo1), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(name).c_str()));
    for (const SettingBar& b : settingBars) {
        SCROLLINFO range{sizeof range, SIF_RANGE | SIF_POS, scrollMin, scrollMax, 0, 0, 0};
        SetScrollInfo(control(b.bar), SB_CTL, &range, FALSE);
    }
    // 0: as long as a line can be.
    SendMessageW(control(Text1), EM_SETLIMITTEXT, 0, 0);
    SetWindowSubclass(control(Text1), text1Proc, 0, 0);
}

// Fonts and places at the window's DPI, when it opens and when it moves
// to a screen with another.
void Form1::applyDpi()
{
    // The old fonts go once the controls have the new ones.
    auto fonts = std::make_unique<WindowFonts>(dpi_);
    for (const ControlLayout& c : controls) {
        const HFONT font = c.font == Font::Large ? fonts->large() : c.font == Font::Small ? fonts->small()
                                                                                         : fonts->dialog();
        SendMessageW(control(c.id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        const int height = pixels(c.place.height, dpi_);
        // A combo box's height includes its list, dropped down.
        const int listHeight = c.kind == DropDownList ? 2 * height + pixels(120, dpi_) : 0;
        int width = pixels(c.place.width, dpi_);
        // A caption a face draws wider than the layout's box would wrap
        // and be cut; it takes the room it needs to its right, where
        // the layout leaves a gap before the next control.
        if (c.kind == Label && !c.text.empty())
            width = std::max(width, textWidth(font, wide(c.text)));
        SetWindowPos(control(c.id), nullptr, pixels(c.place.left, dpi_), pixels(c.place.top, dpi_), width,
                     height + listHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    fonts_ = std::move(fonts);
    // The closed combo box is as high as its font makes it; make it the
    // layout's height.
    // What CB_SETITEMHEIGHT adds to the height it is given is not the
    // same everywhere (Wine adds two pixels, and reads back what it
    // made), so the height asked for is corrected until the closed box
    // measures right.
    const HWND combo = control(Combo1);
    const int wanted = pixels(of(Combo1).place.height, dpi_);
    auto field = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    for (int attempt = 0; attempt < 4 && field > 0; ++attempt) {
        RECT closed{};
        GetWindowRect(combo, &closed);
        const int off = wanted - (closed.bottom - closed.top);
        if (off == 0 || field + off <= 0)
            break;
        field += off;
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
}

// CheckWindowView

std::u16string Form1::comboText() const
{
    const LRESULT index = SendMessageW(control(Combo1), CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return {};
    const LRESULT length = SendMessageW(control(Combo1), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    std::u16string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
    SendMessageW(control(Combo1), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    return text;
}

// CB_SETCURSEL sends no notification: not the user's choice.
void Form1::selectComboItem(int index)
{
    SendMessageW(control(Combo1), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    barsIndex_ = index;
}

std::u16string Form1::text1() const
{
    const int length = GetWindowTextLengthW(control(Text1));
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(control(Text1), reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

int Form1::scrollPosition(Control bar) const { return GetScrollPos(control(bar), SB_CTL); }

// A position set from code sends no WM_HSCROLL: not the user's change.
void Form1::setScrollPosition(Control bar, int position) { SetScrollPos(control(bar), SB_CTL, position, TRUE); }

void Form1::setCaption(Control label, std::u16string_view text)
{
    SetWindowTextW(control(label), wide(text).c_str());
}

// A window handle fits in 32 bits on 64-bit Windows too.
int32_t Form1::nativeHandle() const { return static_cast<int32_t>(reinterpret_cast<intptr_t>(window_)); }

void Form1::reportLater(const std::string& message)
{
    writeTo(STD_ERROR_HANDLE, L"tarvw-check: " + fromUtf8(message) + L"\n");
    {
        const std::lock_guard lock(reportsMutex_);
        reports_.push_back(fromUtf8(message));
    }
    PostMessageW(window_, reportMessage, 0, 0);
}

