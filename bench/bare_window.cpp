// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for tarvw-check's start-up and memory: a Qt Widgets program
// that shows a window of the same size with the same Japanese and Latin
// texts in the same faces and places, as plain labels, and nothing else.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"bare window"_s);
    window.resize(391, 223);
    QFont large(u"IPAPGothic"_s);
    large.setPointSizeF(12);
    QFont small(u"IPAPGothic"_s);
    small.setPointSizeF(9.75);
    const QFont standard = window.font();
    const struct {
        QString text;
        const QFont* font;
        int left, top;
    } texts[] = {
        {u"キャラクター"_s, &small, 16, 16}, {u"ソラン"_s, &standard, 112, 16}, {u"Volume"_s, &large, 16, 56},
        {u"Speed"_s, &large, 16, 96},       {u"Pitch"_s, &large, 16, 136},     {u"こんにちは"_s, &large, 16, 176},
        {u"テスト"_s, &standard, 304, 184},
    };
    for (const auto& t : texts) {
        auto* label = new QLabel(t.text, &window);
        label->setFont(*t.font);
        label->move(t.left, t.top);
    }
    window.show();
    return app.exec();
}
