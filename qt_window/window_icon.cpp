// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_icon.h"

#include <QString>

QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/tarvw-check/icon/%1/tarvw-check.png").arg(size), QSize(size, size));
    return icon;
}
