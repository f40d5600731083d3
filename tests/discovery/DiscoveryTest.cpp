// The "Discover Local Devices" sweeps against a /24 of test hosts in network namespaces: what is
// pinged and in which order, what each mode appends, the captions and buttons, and the sweep
// ending early or with nothing to sweep.

#include "support/SubnetLab.h"

#include "MonitorRig.h"
#include "support/DrippingHttpServer.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"
#include "UnwritableFolder.h"

#include "console/EventConsole.h"
#include "discovery/Discovery.h"
#include "discovery/LocalIPv4Address.h"
#include "discovery/SubnetSweep.h"
#include "monitor/CheckCycle.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString idleCaption = u"Discover Local Devices"_s;

// Whether "lines" starts with the lines of "head".
bool beginsWith(const QStringList& lines, const QStringList& head)
{
    return lines.mid(0, head.size()) == head;
}

// What the window would see of a sweep: every caption and every change of the buttons.
struct ButtonRecord
{
    explicit ButtonRecord(Discovery& discovery)
    {
        QObject::connect(&discovery, &Discovery::captionChanged, &context,
                         [this](int scanMode, const QString& caption) {
                             events << u"%1: %2"_s.arg(scanMode).arg(caption);
                         });
        QObject::connect(&discovery, &Discovery::buttonsEnabledChanged, &context,
                         [this](bool enabled) {
                             events << (enabled ? u"enabled"_s : u"disabled"_s);
                         });
    }
    QObject context;
    QStringList events;
};

// Runs the event loop until the sweep is over. (QTest::qWaitFor would serve the sweep's calls
// only every 10 ms.)
bool waitForSweep(Discovery& discovery, std::chrono::milliseconds limit = std::chrono::seconds(90))
{
    QEventLoop loop;
    QObject::connect(&discovery, &Discovery::buttonsEnabledChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (discovery.sweeping())
        loop.exec();
    return !discovery.sweeping();
}

// A page of twelve lines (CR LF) with "mark" as line "markIndex" (0-based).
std::string pageWithMark(int markIndex, const std::string& mark)
{
    std::string page;
    for (int i = 0; i < 12; ++i)
        page += (i == markIndex ? mark : "<p>line " + std::to_string(i) + "</p>") + "\r\n";
    return page;
}

const std::string Mark = "<Label>Unit Status</Label>";

// Each echo request after the last one's outcome: a sweep of the silent lab then takes 25 s,
// time enough to act during it.
constexpr EchoPacing OneAtATime{1, std::chrono::microseconds(0)};

// Counts the times a file in "folder" is replaced by another one renamed over it, as every
// save of settings.ini does; the kernel reports each one.
class FileReplacements
{
public:
    explicit FileReplacements(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO);
    }
    ~FileReplacements()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool active() const { return m_fd >= 0; }

    // How often "name" was replaced since the last call.
    int take(const QString& name)
    {
        int count = 0;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t size; (size = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && QFile::decodeName(event->name) == name)
                    ++count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int m_fd;
};

// Records every state a list goes through.
struct ListRecord
{
    ListRecord(MonitorSettings& settings, SettingId list)
    {
        QObject::connect(&settings, &MonitorSettings::changed, &context,
                         [this, &settings, list](SettingId id) {
                             if (id == list)
                                 states << settings.lines(list);
                         });
    }
    QObject context;
    QList<QStringList> states;
};

class DiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cycle of the rig is not needed here; the settings and the data folder are.
        m_rig.settings().setLines(SettingId::PingDevices, {u"198.18.7.1"_s});
        m_rig.settings().setLines(SettingId::AcDevices, {u"198.18.7.2"_s});
    }

    std::unique_ptr<Discovery> discoveryAt(const QString& address)
    {
        return std::make_unique<Discovery>(m_rig.settings(), m_rig.dataFolder(),
                                           [address] { return address; });
    }

    // Builds the lab; empty when it is ready, otherwise why not.
    QString buildLab(SubnetLab::Rest rest)
    {
        m_lab = std::make_unique<SubnetLab>(rest);
        return m_lab->failure();
    }

    // Makes this thread, and the sweeps it starts, the lab's sender.
    bool enterSender()
    {
        m_inside = std::make_unique<NetnsLab::Inside>(m_lab->lab(), SubnetLab::sender());
        return m_inside->entered();
    }

    // A sweep of the lab into the ping list, one address at a time (25 s over the silent lab),
    // started and past its first addresses.
    std::unique_ptr<Discovery> startedSweep()
    {
        auto discovery = discoveryAt(SubnetLab::senderAddress());
        discovery->setPacing(OneAtATime);
        discovery->sweepIntoHostList();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return discovery->caption(2) == u"Scanning (1%)"_s; }, 10000));
        return discovery;
    }

    void TearDown() override
    {
        m_inside.reset();
        m_lab.reset();
    }

    // The list as settings.ini holds it now.
    QStringList storedLines(SettingId id) const
    {
        SettingsStore file;
        file.open(m_rig.dataFolder() + u"settings.ini"_s);
        MonitorSettings stored(file);
        stored.load();
        return stored.lines(id);
    }

    MonitorRig m_rig;
    std::unique_ptr<SubnetLab> m_lab;
    std::unique_ptr<NetnsLab::Inside> m_inside;
};

TEST(DiscoveryCaptions, ProgressCaptionAndPrefix)
{
    const std::pair<int, QString> captions[] = {{1, u"Scanning (0%)"_s},   {2, u"Scanning (0%)"_s},
                                                {3, u"Scanning (1%)"_s},   {127, u"Scanning (50%)"_s},
                                                {253, u"Scanning (99%)"_s}, {254, u"Scanning (100%)"_s}};
    for (const auto& [n, caption] : captions)
        EXPECT_EQ(SubnetSweep::progressCaption(n), caption) << n;

    const std::pair<QString, QString> prefixes[] = {{u"10.0.5.77"_s, u"10.0.5"_s},
                                                    {u"172.16.200.9"_s, u"172.16.200"_s},
                                                    {NoIPAddress, u"No"_s},
                                                    {u"nodots"_s, QString()}};
    for (const auto& [address, prefix] : prefixes)
        EXPECT_EQ(SubnetSweep::subnetPrefix(address), prefix) << address.toStdString();
}

// Mode 2 over a subnet where every address but the silent one answers: every address from .1
// to .254 pinged once, in order; every answering one appended, the silent one not.
TEST_F(DiscoveryTest, PingListSweepPingsEachAddressInOrderAndAppendsWhatAnswers)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(m_lab->startTap());
    ASSERT_TRUE(enterSender());

    auto discovery = discoveryAt(SubnetLab::senderAddress());
    ButtonRecord buttons(*discovery);
    EXPECT_EQ(discovery->scanMode(), 0);
    discovery->sweepIntoHostList();
    EXPECT_TRUE(discovery->sweeping());
    EXPECT_EQ(discovery->scanMode(), 2);
    // Both buttons are disabled: neither starts another sweep meanwhile.
    discovery->sweepIntoUnitList();
    EXPECT_EQ(discovery->scanMode(), 2);
    ASSERT_TRUE(waitForSweep(*discovery));

    // Captions and buttons: "Scanning", a progress caption before each address, then idle.
    QStringList expectedEvents{u"2: Scanning"_s, u"disabled"_s};
    for (int n = 1; n <= 254; ++n)
        expectedEvents << u"2: "_s + SubnetSweep::progressCaption(n);
    expectedEvents << u"2: "_s + idleCaption << u"enabled"_s;
    EXPECT_EQ(buttons.events, expectedEvents);
    EXPECT_EQ(discovery->caption(1), idleCaption);
    EXPECT_EQ(discovery->caption(2), idleCaption);
    EXPECT_EQ(discovery->scanMode(), 2);

    // The sender's own address stays on the sender; every other one reached the router once.
    QStringList offTheSender;
    for (int n = 1; n <= 254; ++n)
        if (n != 10)
            offTheSender << u"198.18.5.%1"_s.arg(n);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_lab->tappedTargets().size() >= 253; }, 2000));
    EXPECT_EQ(m_lab->tappedTargets(), offTheSender);

    QStringList expected{u"198.18.7.1"_s};
    for (int n = 1; n <= 254; ++n)
        if (u"198.18.5.%1"_s.arg(n) != SubnetLab::silentAddress())
            expected << u"198.18.5.%1"_s.arg(n);
    EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices), expected);
    EXPECT_EQ(storedLines(SettingId::PingDevices), expected) << "stored at once, like an edit";
    EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), QStringList{u"198.18.7.2"_s});
    // Discovery never writes to the console.
    EXPECT_EQ(m_rig.console().lineCount(), 1);
}

// Mode 1: only a responder whose root page has the mark exactly as its fifth line is appended;
// a second sweep appends it again below.
TEST_F(DiscoveryTest, UnitListSweepAppendsOnlyPagesWithTheMarkOnTheFifthLine)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();

    // The hosts' web servers: index 0 the unit page, 1 the mark on line 4, 2 with blanks in
    // front, 3 in other case, 4 no web server at all, 5 the unit page with an error status.
    const std::pair<std::string, int> pages[] = {
        {pageWithMark(4, Mark), 200},         {pageWithMark(3, Mark), 200},
        {pageWithMark(4, "  " + Mark), 200}, {pageWithMark(4, "<label>unit status</label>"), 200},
        {std::string(), 0},                   {pageWithMark(4, Mark), 404}};
    std::vector<std::unique_ptr<LoopbackHttpServer>> servers;
    {
        const NetnsLab::Inside inHosts(m_lab->lab(), SubnetLab::hosts());
        ASSERT_TRUE(inHosts.entered());
        for (int i = 0; i < SubnetLab::HostCount; ++i) {
            if (pages[i].second == 0)
                continue;
            servers.push_back(std::make_unique<LoopbackHttpServer>(
                LoopbackHttpServer::Handler(), LoopbackHttpServer::Scheme::Http,
                SubnetLab::hostAddress(i).toStdString(), 80));
            servers.back()->setAnswer("/", pages[i].first, pages[i].second);
        }
    }
    ASSERT_TRUE(enterSender());

    auto discovery = discoveryAt(SubnetLab::senderAddress());
    ButtonRecord buttons(*discovery);
    discovery->sweepIntoUnitList();
    ASSERT_TRUE(waitForSweep(*discovery));
    EXPECT_EQ(discovery->scanMode(), 1);
    EXPECT_EQ(buttons.events.first(), u"1: Scanning"_s);
    EXPECT_EQ(buttons.events.last(), u"enabled"_s);

    const QStringList once{u"198.18.7.2"_s, SubnetLab::hostAddress(0)};
    EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), once);
    EXPECT_EQ(storedLines(SettingId::AcDevices), once);
    // Every web server was asked for its root page once.
    for (const auto& server : servers)
        EXPECT_EQ(server->requestsTo("/").size(), 1U);
    // The page file stays: the last page that downloaded (index 3, other case).
    QFile pageFile(m_rig.dataFolder() + u"tempscan.txt"_s);
    ASSERT_TRUE(pageFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(pageFile.readAll().toStdString(), pages[3].first);
    pageFile.close();

    discovery->sweepIntoUnitList();
    ASSERT_TRUE(waitForSweep(*discovery));
    EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), once + QStringList{SubnetLab::hostAddress(0)});
    EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices), QStringList{u"198.18.7.1"_s});
    EXPECT_EQ(m_rig.console().lineCount(), 1);
}

// A data folder that cannot be written (read-only, full) loses the page file and the stored
// list, not the units: each one found is appended from its download. The page file's failure is
// told once, not for every unit nor every sweep, until a write succeeds again.
TEST_F(DiscoveryTest, UnwritableDataFolderStillAppendsUnitsAndTellsThePageFileOncePerEpisode)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    // Two units, so that one sweep meets two failed writes.
    std::vector<std::unique_ptr<LoopbackHttpServer>> units;
    {
        const NetnsLab::Inside inHosts(m_lab->lab(), SubnetLab::hosts());
        ASSERT_TRUE(inHosts.entered());
        for (int i = 0; i < 2; ++i) {
            units.push_back(std::make_unique<LoopbackHttpServer>(
                LoopbackHttpServer::Handler(), LoopbackHttpServer::Scheme::Http,
                SubnetLab::hostAddress(i).toStdString(), 80));
            units.back()->setAnswer("/", pageWithMark(4, Mark));
        }
    }
    ASSERT_TRUE(enterSender());
    UnwritableFolder dataFolder(m_rig.dataFolder());
    if (!dataFolder.failure().isEmpty())
        GTEST_SKIP() << dataFolder.failure().toStdString();
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    QStringList told;
    QObject::connect(discovery.get(), &Discovery::pageFileFailed,
                     [&](const QString& message) { told << message; });

    const struct
    {
        const char* name;
        bool unwritable;
        qsizetype toldSoFar;
    } sweeps[] = {
        {"unwritable", true, 1},
        {"still unwritable", true, 1},
        {"writable again", false, 1},
        {"unwritable again", true, 2},
    };
    QStringList found{u"198.18.7.2"_s};
    for (const auto& sweep : sweeps) {
        SCOPED_TRACE(sweep.name);
        ASSERT_TRUE(dataFolder.setUnwritable(sweep.unwritable));
        discovery->sweepIntoUnitList();
        ASSERT_TRUE(waitForSweep(*discovery));
        found << SubnetLab::hostAddress(0) << SubnetLab::hostAddress(1);
        EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), found);
        EXPECT_EQ(told.size(), sweep.toldSoFar);
    }
    const QString message = u"Page file not written: cannot write \""_s + m_rig.dataFolder() +
                            u"tempscan.txt\": "_s + dataFolder.reason();
    EXPECT_EQ(told, QStringList(2, message));
    discovery.reset(); // the sweeps' workers end before the folder is writable again
}

// A settings file that cannot take the grown list (a full disk) is told once; every address
// stays in the list.
TEST_F(DiscoveryTest, FullDiskIsToldOnceAndNothingFoundIsLost)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(enterSender());
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    QStringList failures;
    QObject::connect(discovery.get(), &Discovery::writeFailed,
                     [&](const QString& message) { failures << message; });
    {
        const FileSizeLimit fullDisk(1024);
        ASSERT_TRUE(fullDisk.active());
        discovery->sweepIntoHostList();
        ASSERT_TRUE(waitForSweep(*discovery));
    }
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices).size(), 1 + 253);
    EXPECT_LT(storedLines(SettingId::PingDevices).size(), 1 + 253);
}

// Without any address the sweep ends at once; with the socket layer's "No. IP Address" it runs
// through 254 host texts that are no addresses. Either way nothing is appended and the buttons
// come back.
TEST_F(DiscoveryTest, NoUsableAddressAppendsNothingAndRestoresTheButtons)
{
    for (const QString& address : {QString(), NoIPAddress}) {
        auto discovery = discoveryAt(address);
        ButtonRecord buttons(*discovery);
        discovery->sweepIntoHostList();
        ASSERT_TRUE(waitForSweep(*discovery, std::chrono::seconds(30)));
        EXPECT_EQ(buttons.events.size(), address.isEmpty() ? 4 : 4 + 254) << address.toStdString();
        EXPECT_EQ(buttons.events.mid(buttons.events.size() - 2),
                  (QStringList{u"2: "_s + idleCaption, u"enabled"_s}));
        EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices), QStringList{u"198.18.7.1"_s});
    }
}

// Over a silent subnet a sweep takes about 25 s; the program ending meanwhile stops it within a
// moment, and a check cycle runs to its end during a sweep.
TEST_F(DiscoveryTest, CheckCycleCompletesDuringASweepAndClosingStopsTheSweep)
{
    if (const QString failure = buildLab(SubnetLab::Rest::Silent); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(enterSender());
    auto discovery = startedSweep();

    // Manual Check pings an answering host and the silent one while the sweep runs.
    m_rig.settings().setLines(SettingId::AcDevices, {});
    m_rig.settings().setLines(SettingId::PingDevices,
                              {SubnetLab::hostAddress(0), SubnetLab::silentAddress()});
    ASSERT_TRUE(m_rig.runCycle(std::chrono::seconds(30)));
    EXPECT_TRUE(discovery->sweeping());
    const QString console = m_rig.console().plainLines().join(u'\n');
    EXPECT_THAT(console.toStdString(), ::testing::HasSubstr(SubnetLab::hostAddress(0).toStdString()));

    // The sweep's own address (.10) may have been appended meanwhile; nothing changes after.
    QElapsedTimer closing;
    closing.start();
    discovery.reset();
    EXPECT_LT(closing.elapsed(), 5000) << "generous: the sweep ends within a moment";
    const QStringList atClose = m_rig.settings().lines(SettingId::PingDevices);
    QTest::qWait(300);
    EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices), atClose);
}

// Stopping for good (Reset to Defaults) leaves no sweep that could write the settings again.
TEST_F(DiscoveryTest, StopEndsTheSweepForGood)
{
    if (const QString failure = buildLab(SubnetLab::Rest::Silent); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(enterSender());
    auto discovery = startedSweep();
    discovery->stop();
    discovery->sweepIntoUnitList();
    EXPECT_EQ(discovery->scanMode(), 2) << "no sweep starts after stop()";
    QTest::qWait(300);
    EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices), QStringList{u"198.18.7.1"_s});
}

// A unit sweep over pages that never finish: the body sent a byte at a time, or the head as an
// endless run of header lines, a line at a time, each piece well within the time-out of the
// last. Each answering address costs at most the connection time-out in all, not ten of them,
// so a /24 of such pages ends in minutes. None of them is appended.
TEST_F(DiscoveryTest, DrippingPagesCostAtMostTheTimeoutPerAddress)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    std::vector<std::unique_ptr<DrippingHttpServer>> pages;
    {
        const NetnsLab::Inside inHosts(m_lab->lab(), SubnetLab::hosts());
        ASSERT_TRUE(inHosts.entered());
        for (int i = 0; i < SubnetLab::HostCount; ++i) {
            const bool dripHead = i % 2 == 1;
            pages.push_back(std::make_unique<DrippingHttpServer>(
                SubnetLab::hostAddress(i).toStdString(), 80,
                dripHead ? DrippingHttpServer::statusLineOnly()
                         : DrippingHttpServer::longBodyHead(),
                dripHead ? QByteArrayLiteral("X-Slow: y\r\n") : QByteArrayLiteral("x"),
                std::chrono::milliseconds(300)));
            ASSERT_TRUE(pages.back()->listening()) << i;
        }
    }
    ASSERT_TRUE(enterSender());
    m_rig.settings().setText(SettingId::Timeout, u"1"_s);

    auto discovery = discoveryAt(SubnetLab::senderAddress());
    discovery->sweepIntoUnitList();
    ASSERT_TRUE(waitForSweep(*discovery));

    // Held from connecting to letting go: the time-out (1 s) and some slack for a loaded
    // machine, where a page allowed ten time-outs would hold it 10 s.
    for (int i = 0; i < SubnetLab::HostCount; ++i) {
        SCOPED_TRACE(SubnetLab::hostAddress(i).toStdString());
        EXPECT_EQ(pages[i]->connections(), 1);
        const auto held = pages[i]->heldTimes();
        ASSERT_EQ(held.size(), 1U);
        EXPECT_GE(held.front(), std::chrono::milliseconds(900)) << "held until the time-out";
        EXPECT_LT(held.front(), std::chrono::milliseconds(4000));
    }
    EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), QStringList{u"198.18.7.2"_s});
}

// Pressing the running sweep's button again stops it: it ends within a moment, keeps what it
// appended before, says so once and restores the buttons; the other button does nothing
// meanwhile. A later sweep starts afresh and stops the same way through stopSweep (Escape).
TEST_F(DiscoveryTest, PressingTheRunningButtonAgainStopsTheSweepAndKeepsWhatItFound)
{
    if (const QString failure = buildLab(SubnetLab::Rest::Silent); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(enterSender());
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    discovery->setPacing(OneAtATime);
    ButtonRecord buttons(*discovery);
    int stops = 0;
    QObject::connect(discovery.get(), &Discovery::sweepStopped, &buttons.context, [&] { ++stops; });
    // What a whole sweep of the silent lab would append, in order.
    QStringList whole{u"198.18.7.1"_s, SubnetLab::senderAddress()};
    for (int i = 0; i < SubnetLab::HostCount; ++i)
        whole << SubnetLab::hostAddress(i);

    const std::function<void()> stopWays[] = {[&] { discovery->sweepIntoHostList(); },
                                              [&] { discovery->stopSweep(); }};
    QStringList kept{u"198.18.7.1"_s};
    for (const auto& stop : stopWays) {
        buttons.events.clear();
        discovery->sweepIntoHostList();
        ASSERT_TRUE(discovery->sweeping());
        // Past the second test host; the silent rest of the subnet would take 20 s more.
        const QStringList found = kept + whole.mid(1, 3);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return beginsWith(m_rig.settings().lines(SettingId::PingDevices), found); },
            20000));
        discovery->sweepIntoUnitList(); // the other button: disabled, starts nothing
        EXPECT_EQ(discovery->scanMode(), 2);

        QElapsedTimer stopping;
        stopping.start();
        stop();
        ASSERT_TRUE(waitForSweep(*discovery, std::chrono::seconds(10)));
        EXPECT_LT(stopping.elapsed(), 5000) << "generous: the sweep ends within a moment";
        EXPECT_EQ(stops, &stop == &stopWays[0] ? 1 : 2);
        EXPECT_EQ(buttons.events.mid(buttons.events.size() - 2),
                  (QStringList{u"2: "_s + idleCaption, u"enabled"_s}));
        EXPECT_FALSE(buttons.events.contains(u"2: Scanning (100%)"_s));

        // What it found stays, in the list and the file, and nothing comes after the stop.
        const QStringList atStop = m_rig.settings().lines(SettingId::PingDevices);
        EXPECT_TRUE(beginsWith(atStop, found)) << atStop.join(u' ').toStdString();
        EXPECT_LE(atStop.size(), kept.size() + SubnetLab::HostCount + 1);
        EXPECT_EQ(storedLines(SettingId::PingDevices), atStop);
        QTest::qWait(300);
        EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices), atStop);
        kept = atStop;
    }
    // The stop is no program end: the next click sweeps again. The program ending during it
    // is no user's stop: nothing is said.
    discovery->sweepIntoUnitList();
    EXPECT_TRUE(discovery->sweeping());
    EXPECT_EQ(discovery->scanMode(), 1);
    discovery->stop();
    discovery->stopSweep();
    QTest::qWait(100);
    EXPECT_EQ(stops, 2);
}

// A stop during a page download that would otherwise wait out a long time-out ends it at once.
TEST_F(DiscoveryTest, StoppingCutsAPageDownloadShort)
{
    if (const QString failure = buildLab(SubnetLab::Rest::Silent); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    std::unique_ptr<DrippingHttpServer> page;
    {
        const NetnsLab::Inside inHosts(m_lab->lab(), SubnetLab::hosts());
        ASSERT_TRUE(inHosts.entered());
        page = std::make_unique<DrippingHttpServer>(SubnetLab::hostAddress(0).toStdString(), 80,
                                                    DrippingHttpServer::longBodyHead(),
                                                    QByteArrayLiteral("x"));
        ASSERT_TRUE(page->listening());
    }
    ASSERT_TRUE(enterSender());
    m_rig.settings().setText(SettingId::Timeout, u"60"_s);
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    int stops = 0;
    QObject::connect(discovery.get(), &Discovery::sweepStopped, [&] { ++stops; });

    discovery->sweepIntoUnitList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->connections() == 1; }, 20000));
    QElapsedTimer stopping;
    stopping.start();
    discovery->sweepIntoUnitList();
    ASSERT_TRUE(waitForSweep(*discovery, std::chrono::seconds(30)));
    EXPECT_LT(stopping.elapsed(), 5000) << "not the 60 s time-out";
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(discovery->caption(1), idleCaption);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->heldTimes().size() == 1; }, 5000));
    EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), QStringList{u"198.18.7.2"_s});
}

// Over a silent subnet the answers come out of order: the sender's own address (.10) and the
// test hosts (.20 to .25) answer while the requests to the addresses before them still wait
// out their time-out. The list still grows in address order, every state of it on the way is
// a beginning of the final one, and a progress caption is shown for every address done.
TEST_F(DiscoveryTest, OutOfOrderAnswersAreAppendedInAddressOrder)
{
    if (const QString failure = buildLab(SubnetLab::Rest::Silent); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(enterSender());
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    ButtonRecord buttons(*discovery);
    ListRecord list(m_rig.settings(), SettingId::PingDevices);
    discovery->sweepIntoHostList();
    ASSERT_TRUE(waitForSweep(*discovery));

    QStringList expected{u"198.18.7.1"_s, SubnetLab::senderAddress()};
    for (int i = 0; i < SubnetLab::HostCount; ++i)
        expected << SubnetLab::hostAddress(i);
    EXPECT_EQ(m_rig.settings().lines(SettingId::PingDevices), expected);
    EXPECT_EQ(storedLines(SettingId::PingDevices), expected);
    ASSERT_FALSE(list.states.isEmpty());
    for (const QStringList& state : list.states)
        EXPECT_TRUE(beginsWith(expected, state)) << state.join(u' ').toStdString();

    QStringList expectedEvents{u"2: Scanning"_s, u"disabled"_s};
    for (int n = 1; n <= 254; ++n)
        expectedEvents << u"2: "_s + SubnetSweep::progressCaption(n);
    expectedEvents << u"2: "_s + idleCaption << u"enabled"_s;
    EXPECT_EQ(buttons.events, expectedEvents);
}

// A unit whose page comes late holds back the one after it in the list, not in the download:
// both are appended in address order, and the page file ends with the page of the higher
// address, as a one-at-a-time sweep leaves it.
TEST_F(DiscoveryTest, UnitPagesThatFinishOutOfOrderAreAppendedInAddressOrder)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    const std::string slowPage = pageWithMark(4, Mark) + "<p>slow</p>\r\n";
    const std::string fastPage = pageWithMark(4, Mark) + "<p>fast</p>\r\n";
    std::vector<std::unique_ptr<LoopbackHttpServer>> units;
    {
        const NetnsLab::Inside inHosts(m_lab->lab(), SubnetLab::hosts());
        ASSERT_TRUE(inHosts.entered());
        for (int i = 0; i < 2; ++i) {
            units.push_back(std::make_unique<LoopbackHttpServer>(
                LoopbackHttpServer::Handler(), LoopbackHttpServer::Scheme::Http,
                SubnetLab::hostAddress(i).toStdString(), 80));
        }
        units[0]->setAnswer("/", slowPage, 200, 1500);
        units[1]->setAnswer("/", fastPage);
    }
    ASSERT_TRUE(enterSender());
    m_rig.settings().setText(SettingId::Timeout, u"10"_s);
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    ListRecord list(m_rig.settings(), SettingId::AcDevices);
    discovery->sweepIntoUnitList();
    ASSERT_TRUE(waitForSweep(*discovery));

    const QStringList expected{u"198.18.7.2"_s, SubnetLab::hostAddress(0),
                               SubnetLab::hostAddress(1)};
    EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), expected);
    EXPECT_EQ(storedLines(SettingId::AcDevices), expected);
    for (const QStringList& state : list.states)
        EXPECT_TRUE(beginsWith(expected, state)) << state.join(u' ').toStdString();
    QFile pageFile(m_rig.dataFolder() + u"tempscan.txt"_s);
    ASSERT_TRUE(pageFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(pageFile.readAll().toStdString(), fastPage);
}

// A busy /24 finds 253 addresses in well under a second; the list is stored a few times, not
// once for each of them, and the file holds all of them when the sweep ends.
TEST_F(DiscoveryTest, ABusySubnetIsStoredAFewTimesNotOncePerAddress)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(enterSender());
    FileReplacements writes(m_rig.dataFolder());
    ASSERT_TRUE(writes.active());
    writes.take(u"settings.ini"_s);
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    discovery->sweepIntoHostList();
    ASSERT_TRUE(waitForSweep(*discovery));

    const QStringList found = m_rig.settings().lines(SettingId::PingDevices);
    ASSERT_EQ(found.size(), 1 + 253);
    EXPECT_EQ(storedLines(SettingId::PingDevices), found);
    const int saves = writes.take(u"settings.ini"_s);
    EXPECT_GE(saves, 1);
    // One at the end and one for each save delay the sweep lasted: a handful on a quick
    // machine, far fewer than the 253 addresses even on a slow one.
    EXPECT_LE(saves, 40) << "saves for 253 addresses";
}

// A unit whose page never finishes keeps the next unit out of the list while the sweep runs;
// stopping the sweep then, or closing the program, loses neither: the next unit is appended
// and stored all the same, and the one still downloading adds nothing.
TEST_F(DiscoveryTest, StoppingOrClosingMidwayKeepsWhatWasFoundPastAnOpenAddress)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    std::unique_ptr<DrippingHttpServer> endless;
    std::unique_ptr<LoopbackHttpServer> unit;
    {
        const NetnsLab::Inside inHosts(m_lab->lab(), SubnetLab::hosts());
        ASSERT_TRUE(inHosts.entered());
        endless = std::make_unique<DrippingHttpServer>(SubnetLab::hostAddress(0).toStdString(), 80,
                                                       DrippingHttpServer::longBodyHead(),
                                                       QByteArrayLiteral("x"));
        ASSERT_TRUE(endless->listening());
        unit = std::make_unique<LoopbackHttpServer>(LoopbackHttpServer::Handler(),
                                                    LoopbackHttpServer::Scheme::Http,
                                                    SubnetLab::hostAddress(1).toStdString(), 80);
        unit->setAnswer("/", pageWithMark(4, Mark));
    }
    ASSERT_TRUE(enterSender());
    m_rig.settings().setText(SettingId::Timeout, u"60"_s);
    const QStringList expected{u"198.18.7.2"_s, SubnetLab::hostAddress(1)};

    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "stopping");
        m_rig.settings().setLines(SettingId::AcDevices, {u"198.18.7.2"_s});
        auto discovery = discoveryAt(SubnetLab::senderAddress());
        discovery->sweepIntoUnitList();
        const std::size_t asked = unit->requestsTo("/").size();
        // The unit's page has come; let the sweep take it, then it waits on the endless page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return unit->requestsTo("/").size() > asked; }, 20000));
        QTest::qWait(300);
        ASSERT_TRUE(discovery->sweeping());
        EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), QStringList{u"198.18.7.2"_s})
            << "held back by the open address before it";
        QElapsedTimer ending;
        ending.start();
        if (closing) {
            discovery.reset();
        } else {
            discovery->stopSweep();
            ASSERT_TRUE(waitForSweep(*discovery, std::chrono::seconds(30)));
            EXPECT_EQ(m_rig.settings().lines(SettingId::AcDevices), expected);
        }
        EXPECT_LT(ending.elapsed(), 5000) << "generous: not the 60 s time-out";
        EXPECT_EQ(storedLines(SettingId::AcDevices), expected);
    }
}

// Stopping for good (Reset to Defaults) stores nothing more, not even what waits to be stored.
TEST_F(DiscoveryTest, StopForGoodStoresNothingThatWaits)
{
    if (const QString failure = buildLab(SubnetLab::Rest::RouterAnswers); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    std::unique_ptr<DrippingHttpServer> endless;
    std::unique_ptr<LoopbackHttpServer> unit;
    {
        const NetnsLab::Inside inHosts(m_lab->lab(), SubnetLab::hosts());
        ASSERT_TRUE(inHosts.entered());
        unit = std::make_unique<LoopbackHttpServer>(LoopbackHttpServer::Handler(),
                                                    LoopbackHttpServer::Scheme::Http,
                                                    SubnetLab::hostAddress(0).toStdString(), 80);
        unit->setAnswer("/", pageWithMark(4, Mark));
        endless = std::make_unique<DrippingHttpServer>(SubnetLab::hostAddress(1).toStdString(), 80,
                                                       DrippingHttpServer::longBodyHead(),
                                                       QByteArrayLiteral("x"));
        ASSERT_TRUE(endless->listening());
    }
    ASSERT_TRUE(enterSender());
    m_rig.settings().setText(SettingId::Timeout, u"60"_s);
    auto discovery = discoveryAt(SubnetLab::senderAddress());
    discovery->sweepIntoUnitList();
    // The unit is appended (in memory) while the endless page keeps the sweep running.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_rig.settings().lines(SettingId::AcDevices).size() == 2; }, 20000));
    discovery->stop();
    discovery.reset();
    EXPECT_EQ(storedLines(SettingId::AcDevices), QStringList{u"198.18.7.2"_s});
}

} // namespace
