// The program's pictures are drawn when a size is first asked for: each gives a picture at
// every size a menu, a button or the window manager asks for, and a distinct disabled look.
#include "app/AppIcon.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Pixels that are not transparent.
int paintedPixels(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    return painted;
}

TEST(AppIcon, EveryPictureIsDrawnAtEachSizeAndDisabledLooksDifferent)
{
    const std::pair<const char*, std::function<QIcon()>> pictures[] = {
        {"app", appIcon},         {"feedback", feedbackIcon},
        {"folder", folderIcon},   {"info", infoIcon},
        {"help", helpIcon},       {"exit", exitIcon},
        {"history", historyIcon}, {"app with alarm mark", [] { return withAlarmMark(appIcon()); }}};
    for (const auto& [name, make] : pictures) {
        SCOPED_TRACE(name);
        const QIcon icon = make();
        ASSERT_FALSE(icon.isNull());
        EXPECT_FALSE(icon.availableSizes().isEmpty());
        for (int side : {16, 24, 32, 64}) {
            const QPixmap pixmap = icon.pixmap(side, side);
            EXPECT_EQ(pixmap.size(), QSize(side, side));
            // At least a tenth of the square is painted.
            EXPECT_GT(paintedPixels(pixmap), side * side / 10) << side;
        }
        EXPECT_NE(icon.pixmap(16, 16, QIcon::Disabled).toImage(),
                  icon.pixmap(16, 16, QIcon::Normal).toImage());
    }
}

// The tray's alarm mark must stay visible at the smallest sizes a notification area uses: it
// changes the top right corner and leaves the opposite one as the plain picture is.
TEST(AppIcon, AlarmMarkChangesTheTopRightCornerAtEverySize)
{
    const QIcon plain = appIcon();
    const QIcon marked = withAlarmMark(plain);
    for (int side : {16, 22, 24, 32, 48}) {
        SCOPED_TRACE(side);
        const QImage before =
            plain.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage after =
            marked.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        const int quarter = side / 4;
        int changedTopRight = 0;
        for (int y = 0; y < quarter; ++y)
            for (int x = side - quarter; x < side; ++x)
                changedTopRight += before.pixel(x, y) != after.pixel(x, y);
        EXPECT_GT(changedTopRight, quarter * quarter / 3);
        for (int y = side - quarter; y < side; ++y)
            for (int x = 0; x < quarter; ++x)
                ASSERT_EQ(before.pixel(x, y), after.pixel(x, y)) << x << "," << y;
    }
}

} // namespace
