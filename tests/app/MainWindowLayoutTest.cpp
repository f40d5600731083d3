// The main window's layout: what the controls must show in full at the design size.
#include "app/MainWindowTest.h"

#include "app/MainWindow.h"
#include "app/Theme.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

#include <gtest/gtest-spi.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The width a line edit has for its text: its contents rectangle less the edit's own
// margins, as QLineEdit lays its text out.
int textRoom(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps two pixels free on either side of its text.
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// A list and the longest line it must show without scrolling sideways.
struct ListLine
{
    const char* name;
    QString line;
};

} // namespace

// The alarm script's initial address, an air-conditioner address with a port, and the sample
// lines of the other lists are shown whole in the window's design size, in both looks.
TEST_F(MainWindowTest, LongestExpectedEntriesFitTheirFieldsAtTheDesignSize)
{
    const QString script = std::get<QString>(settingKey(SettingId::AlarmScript).initial);
    const ListLine lists[] = {
        {"unitAddressesEdit", u"127.0.0.1:18999"_s},
        {"pingHostsEdit", u"example.com"_s},
        {"unitDialListEdit", u"05001111111"_s},
        {"pingDialListEdit", u"06001111111"_s},
    };

    for (int theme : {0, 1}) {
        SCOPED_TRACE(Theme::styleName(theme));
        MainWindow& f = createForm();
        Theme::apply(theme);
        showForm();
        QTest::qWait(20); // the first layout run

        EXPECT_EQ(f.width(), MainWindow::DesignWidth);
        EXPECT_EQ(f.centralWidget()->height(), MainWindow::DesignHeight);
        const QLineEdit* alarmScriptEdit = control<QLineEdit>(f, "alarmScriptEdit");
        EXPECT_EQ(alarmScriptEdit->text(), script);
        EXPECT_LE(alarmScriptEdit->fontMetrics().horizontalAdvance(script),
                  textRoom(alarmScriptEdit))
            << "The alarm script field is " << alarmScriptEdit->width() << " pixels wide";
        for (const ListLine& list : lists) {
            QPlainTextEdit* memo = control<QPlainTextEdit>(f, list.name);
            memo->setPlainText(list.line);
            QTest::qWait(20);
            EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0)
                << list.name << " is " << memo->width() << " pixels wide for \""
                << list.line.toStdString() << "\"";
        }
        destroyForm();
    }
}

// Tests reach the window's controls as a user does, by name; a wrong name or a wrong type is
// a failure of the test, never a null control it goes on with.
TEST_F(MainWindowTest, ControlsAreFoundByNameAndOnlyAsTheirOwnType)
{
    const MainWindow& f = createForm();

    EXPECT_EQ(control<QCheckBox>(f, "singleRoomCheckBox")->text(), u"Single Room"_s);
    const auto endsTheTest = [&](const char* name) {
        bool ended = false;
        try {
            control<QLineEdit>(f, name);
        } catch (const std::logic_error&) {
            ended = true;
        }
        return ended;
    };
    bool ended = false;
    EXPECT_NONFATAL_FAILURE(ended = endsTheTest("unitAddressesEdit"),
                            "\"unitAddressesEdit\" is a QPlainTextEdit");
    EXPECT_TRUE(ended);
    ended = false;
    EXPECT_NONFATAL_FAILURE(ended = endsTheTest("noSuchEdit"), "\"noSuchEdit\" is missing");
    EXPECT_TRUE(ended);
}

namespace {

// Counts the layout requests that any object of the application receives.
class LayoutRequestCounter : public QObject
{
public:
    LayoutRequestCounter() { qApp->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace

// A countdown tick repaints the countdown label alone: the label has a fixed size that holds
// the longest countdown, so a new number lays out nothing.
TEST_F(MainWindowTest, CountdownTickLaysOutNothing)
{
    MainWindow& f = createForm();
    showForm();
    QTest::qWait(20); // the first layout run
    const QLabel* label = control<QLabel>(f, "countdownLabel");
    EXPECT_EQ(label->minimumSize(), label->maximumSize());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(QString::number(CheckIntervalMaximum)),
              label->contentsRect().width());

    const LayoutRequestCounter layouts;
    const QString before = label->text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() != before; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(layouts.count(), 0);
}
