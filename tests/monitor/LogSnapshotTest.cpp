// A logs folder that cannot be written costs one red line, not one per snapshot: the checks go
// on, the lines are kept, and when the folder can be written again every kept line (the red
// one too) reaches log.txt.
#include "monitor/MonitorRig.h"
#include "monitor/UnwritableFolder.h"
#include "support/FakeUnit.h"
#include "support/QtPrinters.h"

#include "console/ConsoleSnapshots.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(LogSnapshotTest, AnUnwritableLogsFolderIsSaidOncePerEpisode)
{
    MonitorRig rig;
    FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    rig.set(SettingId::AcDevices, QStringList{unit.address()});
    const QString logsFolder = QFileInfo(rig.log().filePath()).absolutePath();
    UnwritableFolder logs(logsFolder);
    if (!logs.failure().isEmpty())
        GTEST_SKIP() << logs.failure().toStdString();
    const QString said = ConsoleSnapshots::logNotWrittenText(rig.log().filePath());
    int told = 0;
    QObject::connect(&rig.console(), &EventConsole::textAppended, &rig.console(),
                     [&](ConsoleColour colour, const QString& text, bool) {
                         if (colour == ConsoleColour::Red && text.endsWith(said))
                             ++told;
                     });
    const struct
    {
        const char* name;
        bool unwritable;
        int toldSoFar;
    } cycles[] = {
        {"first cycle unwritable", true, 1},
        {"second cycle still unwritable", true, 1},
        {"writable again", false, 1},
        {"unwritable again", true, 2},
    };
    for (const auto& c : cycles) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(logs.setUnwritable(c.unwritable));
        ASSERT_TRUE(rig.runCycle());
        EXPECT_EQ(told, c.toldSoFar);
        if (!c.unwritable) {
            const QStringList lines = rig.logFileLines();
            // Two snapshots per cycle, three cycles so far, the red line kept with them.
            EXPECT_EQ(lines.filter(QRegularExpression(u"^Log Count: "_s)).size(), 6);
            EXPECT_EQ(lines.filter(said).size(), 1) << lines.join(u'\n').toStdString();
            EXPECT_EQ(lines.filter(u" Temperature: 23.5"_s).size(), 6);
        }
    }
}

} // namespace
