// The service's console on a stream: each console line printed once, when complete, as one
// line, in ANSI colours only when asked (a terminal).
#include "support/QtPrinters.h"

#include "console/EventConsole.h"
#include "daemon/ConsolePrinter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A printer writing to a temporary file that the test reads back.
class PrinterRig
{
public:
    explicit PrinterRig(bool colours, bool journal = false)
        : m_file(std::tmpfile()),
          m_printer(std::make_unique<ConsolePrinter>(console, m_file, colours))
    {
        m_printer->setJournal(journal);
    }
    ~PrinterRig()
    {
        m_printer.reset();
        std::fclose(m_file);
    }
    // What was printed so far, after the event loop has had its turn.
    QByteArray printed()
    {
        QCoreApplication::processEvents();
        std::fflush(m_file);
        QByteArray bytes;
        std::rewind(m_file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            bytes.append(buffer, qsizetype(n));
        std::fseek(m_file, 0, SEEK_END);
        return bytes;
    }
    void destroyPrinter() { m_printer.reset(); }
    std::FILE* file() const { return m_file; }

    EventConsole console;

private:
    std::FILE* m_file;
    std::unique_ptr<ConsolePrinter> m_printer;
};

// The air-conditioner check writes a temperature line in two pieces and ends it with "\r".
void writeTemperatureLine(EventConsole& console)
{
    console.insertConsoleText(ConsoleColour::Lime, u"1/2/26 10:00:00> 10.0.0.2 Temperature: "_s);
    console.insertConsoleText(ConsoleColour::White, u"23.5\r"_s);
}

TEST(ConsolePrinterTest, PrintsEachCompleteLineOnceInOrder)
{
    PrinterRig rig(false);
    rig.console.addConsoleLine(ConsoleColour::Lime, u"1/2/26 10:00:00> 127.0.0.1 works."_s);
    rig.console.insertConsoleText(ConsoleColour::Lime,
                                  u"1/2/26 10:00:00> 10.0.0.2 Temperature: "_s);
    // An open line waits for its end.
    EXPECT_EQ(rig.printed(), "1/2/26 10:00:00> 127.0.0.1 works.\n");
    rig.console.insertConsoleText(ConsoleColour::White, u"23.5\r"_s);
    rig.console.addConsoleLine(ConsoleColour::Red, u""_s);
    rig.console.addConsoleLine(ConsoleColour::Red, u"1/2/26 10:00:01> Ping ALARM!"_s);
    EXPECT_EQ(rig.printed(), "1/2/26 10:00:00> 127.0.0.1 works.\n"
                             "1/2/26 10:00:00> 10.0.0.2 Temperature: 23.5\n"
                             "\n"
                             "1/2/26 10:00:01> Ping ALARM!\n");
}

TEST(ConsolePrinterTest, ColoursFollowTheConsoleFragments)
{
    PrinterRig rig(true);
    writeTemperatureLine(rig.console);
    rig.console.addConsoleLine(ConsoleColour::Red, u"x> failed!"_s);
    rig.console.addConsoleLine(ConsoleColour::Red, QString());
    EXPECT_EQ(rig.printed(), "\x1b[92m1/2/26 10:00:00> 10.0.0.2 Temperature: \x1b[97m23.5\x1b[0m\n"
                             "\x1b[91mx> failed!\x1b[0m\n"
                             "\n");
}

TEST(ConsolePrinterTest, WhatWasThereBeforeIsNotPrintedAndAnOpenLineEndsWithThePrinter)
{
    EventConsole console;
    console.addConsoleLine(ConsoleColour::Lime, u"before"_s);
    std::FILE* file = std::tmpfile();
    {
        ConsolePrinter printer(console, file, false);
        console.insertConsoleText(ConsoleColour::Lime, u"open"_s);
    }
    std::rewind(file);
    char buffer[64] = {};
    std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_STREQ(buffer, "open\n");
}

// A cycle starts by emptying the console; a line that was still open is printed as it stood.
TEST(ConsolePrinterTest, ClearingPrintsAnOpenLine)
{
    PrinterRig rig(false);
    rig.console.insertConsoleText(ConsoleColour::Lime, u"half"_s);
    rig.console.clearConsole();
    rig.console.addConsoleLine(ConsoleColour::Lime, u"next"_s);
    EXPECT_EQ(rig.printed(), "half\nnext\n");
}

// For the journal: each line with its syslog priority (alarm lines 3, other red lines 4, the
// rest 6), without colours and without the console's own time stamp.
TEST(ConsolePrinterTest, JournalLinesCarryPriorityAndNoStamp)
{
    PrinterRig rig(true, true);
    rig.console.addConsoleLine(ConsoleColour::Lime, u"1/2/26 10:00:00> 127.0.0.1 works."_s);
    rig.console.addConsoleLine(ConsoleColour::Red, u"1/2/26 10:00:01> 10.0.0.9 failed!"_s);
    rig.console.addConsoleLine(ConsoleColour::Red, u"1/2/26 10:00:01> Ping ALARM!"_s);
    rig.console.addConsoleLine(ConsoleColour::Red, u"1/2/26 10:00:01> Air Conditioner ALARM!"_s);
    writeTemperatureLine(rig.console);
    rig.console.addConsoleLine(ConsoleColour::Lime, u"no stamp here"_s);
    rig.destroyPrinter();
    EXPECT_EQ(rig.printed(), "<6>> 127.0.0.1 works.\n"
                             "<4>> 10.0.0.9 failed!\n"
                             "<3>> Ping ALARM!\n"
                             "<3>> Air Conditioner ALARM!\n"
                             "<6>> 10.0.0.2 Temperature: 23.5\n"
                             "<6>no stamp here\n");
}

// The journal is recognised by JOURNAL_STREAM naming the very file written to.
TEST(ConsolePrinterTest, JournalIsTheFileJournalStreamNames)
{
    PrinterRig rig(false);
    struct stat status = {};
    ASSERT_EQ(::fstat(::fileno(rig.file()), &status), 0);
    const QByteArray previous = qgetenv("JOURNAL_STREAM");
    const QByteArray own = QByteArray::number(qulonglong(status.st_dev)) + ':' +
                           QByteArray::number(qulonglong(status.st_ino));
    qputenv("JOURNAL_STREAM", own);
    EXPECT_TRUE(ConsolePrinter::isJournal(rig.file()));
    qputenv("JOURNAL_STREAM", own + '1');
    EXPECT_FALSE(ConsolePrinter::isJournal(rig.file()));
    qputenv("JOURNAL_STREAM", "garbage");
    EXPECT_FALSE(ConsolePrinter::isJournal(rig.file()));
    qunsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(ConsolePrinter::isJournal(rig.file()));
    if (!previous.isNull())
        qputenv("JOURNAL_STREAM", previous);
}

} // namespace
