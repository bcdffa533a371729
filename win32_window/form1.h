// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "check_window.h"
#include "close_requests.h"
#include "layout.h"

#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class SpeechEngine;
class WindowFonts;

// The check window on plain Win32: the controls, built from the layout
// table, with their events forwarded to the window's logic. Unicode
// throughout; the text the library gets is converted by the core.
class Form1 final : private CheckWindowView {
public:
    // Builds the window and runs its Load handling before it is shown;
    // created is called once the window is there, before Load.
    Form1(SpeechEngine& engine, HINSTANCE instance, int show, const std::function<void(Form1&)>& created = {});
    ~Form1() override;
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    HWND window() const { return window_; }
    // The window is gone: the program is done.
    bool destroyed() const { return destroyed_; }
    // Says message on stderr and in a box that does not hold the window;
    // from any thread (the library's calls are made on another).
    void tell(const std::string& message) { reportLater(message); }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    void combo1Notified(int code);
    void combo1Settled();
    void combo1Click();
    void scrolled(HWND bar, int request, int thumb);
    void showReports();
    void createControls(HINSTANCE instance);
    void applyDpi();
    HWND control(layout::Control id) const { return controls_[static_cast<size_t>(id)]; }

    // CheckWindowView
    std::u16string comboText() const override;
    void selectComboItem(int index) override;
    std::u16string text1() const override;
    int scrollPosition(layout::Control bar) const override;
    void setScrollPosition(layout::Control bar, int position) override;
    void setCaption(layout::Control label, std::u16string_view text) override;
    int32_t nativeHandle() const override;
    void reportLater(const std::string& message) override;

    HWND window_ = nullptr;
    std::array<HWND, layout::controls.size()> controls_{};
    HWND focus_ = nullptr;
    // The item the bars' values belong to.
    int barsIndex_ = -1;
    bool destroyed_ = false;
    int dpi_ = 96;
    std::unique_ptr<WindowFonts> fonts_;
    std::mutex reportsMutex_;
    std::deque<std::wstring> reports_;
    close_requests::Requests closes_;
    std::unique_ptr<CheckWindow> logic_;
};
