// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <string>

// A box that tells the user something without holding up the window: an
// owned modeless window with a warning icon, the text and OK. It stays
// above its owner, goes when OK, Enter or Esc is pressed, and goes with its
// owner. Made on the owner's thread; the owner's message loop runs it, and
// any number can be up at once.
HWND showReportBox(HWND owner, const std::wstring& title, const std::wstring& text);
// Whether window is such a box, for the message loop to give it the dialog
// manager's keys.
bool isReportBox(HWND window);
