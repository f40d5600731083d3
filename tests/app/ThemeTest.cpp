// The styles hand out their standard pictures (a menu bar's overflow arrow, a dialog's
// pictures) deferred: each one is the platform style's own picture when drawn, also after the
// theme that handed it out has been replaced.
#include "app/Theme.h"

#include <QApplication>
#include <QImage>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage drawn(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(Theme, StandardPicturesAreThePlatformStylesOwnUnderEitherTheme)
{
    Theme::apply(0);
    const auto* classic = qobject_cast<const QProxyStyle*>(QApplication::style());
    ASSERT_NE(classic, nullptr);
    const std::unique_ptr<QStyle> platform(QStyleFactory::create(classic->baseStyle()->name()));
    ASSERT_NE(platform, nullptr);
    const QStyle::StandardPixmap pictures[] = {QStyle::SP_ToolBarHorizontalExtensionButton,
                                               QStyle::SP_MessageBoxWarning,
                                               QStyle::SP_DialogOkButton};
    for (int theme : {0, 1}) {
        Theme::apply(theme);
        for (const auto which : pictures) {
            SCOPED_TRACE(testing::Message() << "theme " << theme << ", picture " << which);
            const QIcon handedOut = QApplication::style()->standardIcon(which);
            const QIcon own = platform->standardIcon(which);
            ASSERT_FALSE(handedOut.isNull());
            EXPECT_EQ(drawn(handedOut), drawn(own));
            EXPECT_EQ(drawn(handedOut, QIcon::Disabled), drawn(own, QIcon::Disabled));
        }
    }
    Theme::apply(0);
}

TEST(Theme, APictureHandedOutBeforeAThemeChangeStillDraws)
{
    Theme::apply(1);
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    Theme::apply(0); // the style that handed out the picture is gone
    const QImage image = drawn(warning);
    ASSERT_EQ(image.size(), QSize(16, 16));
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(painted, 16 * 16 / 4);
}

} // namespace
