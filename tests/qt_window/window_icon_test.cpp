// SPDX-License-Identifier: GPL-3.0-or-later
// The icon the window carries, as the program gets it from its resources:
// every size there, and at 16 px, the smallest a taskbar draws, still the
// picture it is meant to be.
#include "window_icon.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>

#include <link.h>

namespace {

const QRgb bubble = qRgb(0x2f, 0x5d, 0x8a);
const QRgb bar = qRgb(0xff, 0xff, 0xff);

QImage at(int size)
{
    return windowIcon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(WindowIcon, ComesInEverySizeItIsDrawnAt)
{
    const QIcon icon = windowIcon();
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = at(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // Drawn, not blank: the bubble's middle column crosses bubble and bar.
        EXPECT_EQ(image.pixel(size / 2, size / 2), bar);
        EXPECT_EQ(image.pixel(size / 8, size / 2), bubble);
    }
}

// At 16 px the three bars stand one pixel column of bubble apart, and the
// tail reaches below the bubble. Row by row, each pixel that must be
// bubble (B), bar (W) or clear (.), and "?" where the edge is smoothed.
TEST(WindowIcon, AtSixteenPixelsBarsStayApartAndTheTailShows)
{
    const char* const rows[] = {
        "................",
        ".??BBBBBBBBBB??.",
        ".?BBBBBBBBBBBB?.",
        ".BBBBBBWWBBBBBB.",
        ".BBBBBBWWBBBBBB.",
        ".BBBBBBWWBBWWBB.",
        ".BBWWBBWWBBWWBB.",
        ".BBWWBBWWBBWWBB.",
        ".BBWWBBWWBBWWBB.",
        ".BBWWBBWWBBWWBB.",
        ".?BBBBBBBBBBBB?.",
        ".??BBBBBBBBBB??.",
        "...BB??.........",
        "...B??..........",
        "...??...........",
        "................",
    };
    const QImage image = at(16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb pixel = image.pixel(x, y);
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            switch (rows[y][x]) {
            case 'B': EXPECT_EQ(pixel, bubble); break;
            case 'W': EXPECT_EQ(pixel, bar); break;
            case '.': EXPECT_EQ(qAlpha(pixel), 0); break;
            default: break;
            }
        }
    }
}

namespace {

int imagePluginsLoaded()
{
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::string(info->dlpi_name).find("/imageformats/") != std::string::npos)
                ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

} // namespace

// Loading an image plugin takes the dynamic linker's lock, which a speech
// library loading its parts on a thread of its own may hold for seconds:
// the icon, made on the window's thread, must need none.
TEST(WindowIcon, LoadsNoImagePlugin)
{
    ASSERT_EQ(imagePluginsLoaded(), 0) << "another test loaded one first";
    const QIcon icon = windowIcon();
    EXPECT_EQ(icon.availableSizes().size(), 7);
    EXPECT_EQ(imagePluginsLoaded(), 0);
}
