// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for tarvw-check's start-up and memory: a Qt Widgets program
// that shows one empty window of the same size, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(391, 223);
    window.show();
    return app.exec();
}
