// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_icon.h"

#include <QImageReader>
#include <QPixmap>
#include <QString>

QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        // Read as PNG, with Qt's own decoder: left to guess the format, Qt
        // loads every image plugin to ask it, and a load waits for the
        // dynamic linker's lock, which a library loading its parts on a
        // thread of its own can hold for seconds, freezing the window.
        QImageReader reader(QStringLiteral(":/tarvw-check/icon/%1/tarvw-check.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}
