// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// What a person sees when the library takes the tool down. An exception the
// library does not handle (an access violation, a stack overflow, ...) is
// written to stderr with the call the library was in and the exception's
// code and meaning; a fresh process of this program shows it in a box (a
// crashed process can no longer be trusted to draw one), and the process
// ends with status 1.

// Installs the filter; call on the main thread before the library is loaded.
void installCrashReport();
// The file that was loaded, for the report.
void setCrashReportLibrary(const std::string& path);
// The report this process was started to show, if that is what it is for.
std::optional<std::wstring> crashReportToShow();
// Shows it; the process's exit status.
int showCrashReport(const std::wstring& report);
