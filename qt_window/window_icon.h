// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The tool's icon at every size it is drawn for, from the program itself,
// so the window has it whether or not the package's icons are installed.
QIcon windowIcon();
