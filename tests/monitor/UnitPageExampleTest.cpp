// The unit page that the README shows users as the layout the checker reads: served by a real
// loopback unit, it reads as the README says, in a check and in a sweep's test of the page.
#include "monitor/MonitorRig.h"
#include "support/ConsoleText.h"
#include "support/FakeUnit.h"

#include "monitor/UnitPage.h"
#include "settings/MonitorSettings.h"

#include <QFile>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

// The README's example page: the html block after the heading on the unit's page.
std::string readmeExamplePage()
{
    QFile readme(QStringLiteral(TOCSINEL_README));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = readme.readAll();
    const qsizetype section = text.indexOf("## What a unit's page must look like");
    const qsizetype start = text.indexOf("```html\n", section);
    if (section < 0 || start < 0)
        return {};
    const qsizetype body = start + qsizetype(qstrlen("```html\n"));
    const qsizetype end = text.indexOf("```", body);
    return end < 0 ? std::string() : text.mid(body, end - body).toStdString();
}

TEST(UnitPageExample, TheReadmesPageReadsAsTheReadmeSays)
{
    const std::string page = readmeExamplePage();
    ASSERT_FALSE(page.empty()) << "no example page in " << TOCSINEL_README;
    // Served as a text editor saves it: LF line ends.
    FakeUnit unit(FakeUnit::Answer{200, page, {}});
    MonitorRig rig;
    rig.set(SettingId::AcDevices, QStringList{unit.address()});
    rig.set(SettingId::AlarmTemperature, u"26"_s);

    ASSERT_TRUE(rig.runCycle());

    EXPECT_THAT(colouredConsole(rig.console()),
                ElementsAre(u"{L}> "_s + unit.address() + u" Status: Unit On"_s,
                            u"{L}> "_s + unit.address() + u" Temperature: {W}23.5"_s));
    // "Discover Local Devices" finds it by its fifth line.
    const QStringList lines = UnitPage::splitLines(QByteArray::fromStdString(page));
    ASSERT_GT(lines.size(), 4);
    EXPECT_EQ(lines[4], u"<Label>Unit Status</Label>"_s);
}

} // namespace
