// The console pane: coloured characters, scrolling to the newest line, read-only text that
// can still be selected and copied, clearing, and a view made over a console already in use.
#include "app/ConsoleView.h"
#include "console/EventConsole.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QEventLoop>
#include <QAbstractTextDocumentLayout>
#include <QThread>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

// Each shown line as runs of "text@#rrggbb".
QStringList runs(const ConsoleView& view)
{
    QStringList lines;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            line += fragment.text() + u'@' + fragment.charFormat().foreground().color().name();
        }
        lines << line;
    }
    return lines;
}

class ConsoleViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_view.resize(320, 120);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    }

    // Writes a typical cycle: a host line, a failure, and a temperature line in two fragments.
    void writeCycle()
    {
        m_console.clearConsole();
        m_console.addConsoleLine(ConsoleColour::Lime, u"> 127.0.0.1 works."_s);
        m_console.addConsoleLine(ConsoleColour::Red, u"> 127.0.0.2 failed!"_s);
        m_console.insertConsoleText(ConsoleColour::Lime, u"> 127.0.0.3 Temperature: "_s);
        m_console.insertConsoleText(ConsoleColour::White, u"23.5\r"_s);
    }

    EventConsole m_console;
    ConsoleView m_view{m_console};
};

// Counts the paints of some widgets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(std::initializer_list<QWidget*> widgets)
    {
        for (QWidget* widget : widgets)
            widget->installEventFilter(this);
    }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace

TEST_F(ConsoleViewTest, StartsWithOneBlankLineOnBlackWithTheConsoleFont)
{
    EXPECT_EQ(m_view.shownText(), u" "_s);
    EXPECT_EQ(m_view.palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(m_view.font().pixelSize(), 12);
    EXPECT_EQ(m_view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m_view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ConsoleViewTest, EachCharacterShowsInTheColourItWasWrittenIn)
{
    writeCycle();

    EXPECT_THAT(runs(m_view),
                ElementsAre(u"> 127.0.0.1 works.@#00ff00"_s, u"> 127.0.0.2 failed!@#ff0000"_s,
                            u"> 127.0.0.3 Temperature: @#00ff0023.5@#ffffff"_s));
    EXPECT_EQ(m_view.shownText(), m_console.plainLines().join(u'\n'));
}

TEST_F(ConsoleViewTest, ViewMadeOverAConsoleInUseShowsTheSameLines)
{
    writeCycle();
    m_console.addConsoleLine(ConsoleColour::Lime, QString());
    m_console.insertConsoleText(ConsoleColour::Red, u"> open"_s);

    const ConsoleView late(m_console);

    EXPECT_EQ(runs(late), runs(m_view));
    EXPECT_EQ(late.shownText(), m_console.plainLines().join(u'\n'));
}

TEST_F(ConsoleViewTest, NewestLineIsAlwaysInSight)
{
    for (int i = 0; i < 200; ++i)
        m_console.addConsoleLine(ConsoleColour::Lime, u"> line %1"_s.arg(i));
    const QScrollBar* bar = m_view.verticalScrollBar();
    EXPECT_TRUE(
        QTest::qWaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));

    // The user scrolls up; the next line brings the view back down.
    m_view.verticalScrollBar()->setValue(0);
    m_console.addConsoleLine(ConsoleColour::Red, u"> newest"_s);
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->value() == bar->maximum(); }));
    EXPECT_GT(bar->value(), 0);
}

TEST_F(ConsoleViewTest, LongLinesWrapAtThePaneWidthAndReadBackWhole)
{
    const QString longLine = u"> "_s + QString(300, u'x');
    m_console.clearConsole();
    m_console.addConsoleLine(ConsoleColour::Lime, longLine);
    // The text is there at once; it is laid out (wrapped) when the frame shows it.
    EXPECT_EQ(m_view.shownText(), longLine);

    const QTextBlock block = m_view.document()->firstBlock();
    ASSERT_NE(block.layout(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&block] { return block.layout()->lineCount() > 1; }));
    EXPECT_EQ(m_view.shownText(), longLine);
}

TEST_F(ConsoleViewTest, TypingChangesNothingButTextCanBeSelectedAndCopied)
{
    writeCycle();
    const QString before = m_view.shownText();

    m_view.setFocus();
    QTest::keyClicks(&m_view, u"typed"_s);
    QTest::keyClick(&m_view, Qt::Key_Return);
    QTest::keyClick(&m_view, Qt::Key_Backspace);
    EXPECT_EQ(m_view.shownText(), before);

    QTest::keyClick(&m_view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&m_view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_view.textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'), before);
    EXPECT_EQ(QApplication::clipboard()->text(), before);
}

TEST_F(ConsoleViewTest, ClearEmptiesTheViewAndTheNextLineIsTheFirst)
{
    writeCycle();

    m_console.clearConsole();
    EXPECT_EQ(m_view.shownText(), QString());

    m_console.addConsoleLine(ConsoleColour::Red, u"> first"_s);
    EXPECT_THAT(runs(m_view), ElementsAre(u"> first@#ff0000"_s));
}

// A check writes its lines from a worker thread, each write a blocking call on the window's
// thread. The view keeps every line in order but lays the text out and paints it (text and
// scroll bar) about once a frame, not once a line, and ends on the newest line.
TEST_F(ConsoleViewTest, ManyQuickLinesAreLaidOutAndPaintedFewTimesAndAllShown)
{
    constexpr int Lines = 1000;
    m_console.clearConsole();
    QTest::qWait(50); // the clearing's own paint is not counted
    // The text and the scroll bar, whose range grows with every line.
    PaintCounter paints({m_view.viewport(), m_view.verticalScrollBar()});
    int layouts = 0;
    QObject::connect(m_view.document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, &m_view,
                     [&layouts] { ++layouts; });

    QThread* writer = QThread::create([this] {
        for (int i = 0; i < Lines; ++i) {
            QMetaObject::invokeMethod(
                &m_console,
                [this, i] {
                    m_console.addConsoleLine(i % 2 ? ConsoleColour::Red : ConsoleColour::Lime,
                                             u"> 127.0.0.%1 works."_s.arg(i));
                },
                Qt::BlockingQueuedConnection);
        }
    });
    // The window's own event loop, as in the program (not a polling wait).
    QEventLoop loop;
    QObject::connect(writer, &QThread::finished, &loop, &QEventLoop::quit);
    writer->start();
    loop.exec();
    writer->wait();
    delete writer;
    const QScrollBar* bar = m_view.verticalScrollBar();
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    QTest::qWait(50);

    EXPECT_GE(paints.count(), 1);
    EXPECT_LT(paints.count(), Lines / 10);
    EXPECT_GE(layouts, 1);
    EXPECT_LT(layouts, Lines / 10);
    const QStringList shown = runs(m_view);
    ASSERT_EQ(shown.size(), Lines);
    for (int i = 0; i < Lines; ++i)
        ASSERT_EQ(shown[i], u"> 127.0.0.%1 works.@%2"_s.arg(i).arg(i % 2 ? u"#ff0000"_s : u"#00ff00"_s));
}
