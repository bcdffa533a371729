// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-check on plain Win32: the program's start, and the message loop
// that runs the check window until it is closed.
#include "command_line.h"
#include "crash_report.h"
#include "form1.h"
#include "layout.h"
#include "library_thread.h"
#include "report_box.h"
#include "speech_engine.h"
#include "text.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// To the caller's console or file if it gave one, else in a box.
void tell(const Answer& answer)
{
    if (!writeTo(answer.isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, answer.text))
        MessageBoxW(nullptr, answer.text.c_str(), wide(layout::caption).c_str(),
                    MB_OK | (answer.isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

// Until the window is gone. The dialog manager gives the window and each of
// its boxes Tab order, and keeps Enter and Esc from doing anything of their
// own in the window; in a box they press OK. Other windows of the thread
// (a list dropped down) take their keys as they are.
int messageLoop(const Form1& form)
{
    MSG message{};
    while (!form.destroyed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
        const HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if ((root == form.window() || isReportBox(root)) && IsDialogMessageW(root, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return form.destroyed() ? 0 : static_cast<int>(message.wParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    if (const auto report = crashReportToShow())
        return showCrashReport(*report);
    installCrashReport();
    const auto parsed = parseArguments(argumentsOf(GetCommandLineW()));
    if (const Answer* answer = std::get_if<Answer>(&parsed)) {
        tell(*answer);
        return answer->status;
    }
    const Options& options = std::get<Options>(parsed);

    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);

    SpeechEngine engine;
    // A filter of the library's own would take a crash from the tool's
    // report; told once, on stderr and in a box, like a missing entry point.
    Form1* shown = nullptr;
    std::vector<std::string> early;
    engine.keepSignalHandlers([&shown, &early](const std::string& message) {
        if (shown)
            shown->tell(message);
        else
            early.push_back(message);
    });
    if (!engine.load(options.library ? SpeechEngine::asPath(toUtf8(*options.library)) : SpeechEngine::libraryName)) {
        // A box even when there is a console: the user of a window program
        // looks at the screen.
        writeTo(STD_ERROR_HANDLE, L"tarvw-check: " + fromUtf8(engine.error()) + L"\n");
        MessageBoxW(nullptr, fromUtf8(engine.error()).c_str(), wide(layout::caption).c_str(), MB_OK | MB_ICONERROR);
        return EXIT_FAILURE;
    }
    setCrashReportLibrary(engine.path());
    // Which library is checked is the first thing the user must know.
    writeTo(STD_ERROR_HANDLE, L"tarvw-check: using " + fromUtf8(engine.path()) + L"\n");
    // This thread, which loaded the library, makes every call into it; the
    // window has a thread of its own, so that a call that never returns
    // leaves the window answering, and closable.
    LibraryThread library;
    engine.setCallRunner([&library](const std::function<void()>& call) { library.run(call); });
    int status = 0;
    std::thread window([&] {
        {
            Form1 form(engine, instance, show, [&shown, &early](Form1& built) {
                shown = &built;
                for (const std::string& message : early)
                    built.tell(message);
            });
            status = messageLoop(form);
        }
        library.stop();
    });
    library.serve();
    window.join();
    return status;
}
