// Answers that no air-conditioner unit should give, and peers that misbehave: every one ends
// in the unit's status and temperature lines, the snapshots and the hand-over to the ping check.
#include "monitor/MonitorRig.h"
#include "net/RawTcpServer.h"
#include "net/RefusingPort.h"
#include "support/ConsoleText.h"
#include "support/FakeUnit.h"
#include "support/UnitPageText.h"

#include <QFile>
#include <QRegularExpression>

#include <gmock/gmock.h>

#include <random>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

namespace {

// A unit that answers, or a peer that misbehaves, on a loopback port of its own.
class UnitPeer
{
public:
    // Peers are held through this base so one factory type serves all three kinds, and the virtual
    // destructor lets the test's unique_ptr shut down the right kind of peer.
    virtual ~UnitPeer() = default;
    // Returns host and port in the form the AcDevices setting takes; the test also puts this text
    // after "> " in each expected console line.
    virtual QString address() const = 0;
};

class HttpPeer : public UnitPeer
{
public:
    explicit HttpPeer(FakeUnit::Answer answer) : m_unit(std::move(answer)) {}
    // Passes on the fake unit's own host and port, so this peer answers as a real unit page would.
    QString address() const override { return m_unit.address(); }

private:
    FakeUnit m_unit;
};

class RawPeer : public UnitPeer
{
public:
    explicit RawPeer(RawTcpServer::Behaviour behaviour) : m_server(std::move(behaviour)) {}
    QString address() const override { return m_server.url(QString()).mid(7); }

private:
    RawTcpServer m_server;
};

class RefusingPeer : public UnitPeer
{
public:
    // Used for the Refused case, which expects Connection Error on both lines.
    QString address() const override { return m_port.hostAndPort(); }

private:
    RefusingPort m_port;
};

std::string garbage(size_t size)
{
    // A fixed seed gives the same bytes on every run, so a failure with this page can be repeated.
    std::mt19937 random(20240601);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random() & 0xff);
    return bytes;
}

// Short filler lines keep the page well below the page size cap.
std::string manyLines(int count)
{
    std::vector<std::string> lines = UnitPageText::lines("<td>Unit On</td>", "  <b>23.5</b> ");
    std::string body;
    // The unit page's own lines come first and every later line is "<br>". With 100000 lines the
    // filler adds 6 bytes a line, about 600000 bytes, still under the 1048576 bytes that
    // PageOfOneMebibyte shows are accepted.
    for (int i = 0; i < count; ++i)
        body += (size_t(i) < lines.size() ? lines[size_t(i)] : "<br>") + "\r\n";
    return body;
}

// A readable unit page padded after its last line to exactly "size" bytes.
std::string pageOfSize(size_t size)
{
    const std::string page = UnitPageText::text("Unit On", "23.5");
    // Pads with 'x' right after the page, so the readable lines stay the same and only the total
    // length changes; size must not be smaller than the page. Example: Mebibyte + 1 gives a page
    // one byte over 1048576.
    return page + std::string(size - page.size(), 'x');
}

// 1024 * 1024 = 1048576 bytes, the boundary the two page-size cases sit on.
constexpr size_t Mebibyte = 1024 * 1024;

// The header block ends with its blank line and has no Content-Length, so the body that follows
// has no announced end and runs as long as the peer keeps sending.
const std::string StreamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

struct BadAnswer
{
    const char* name;
    // A factory, not a peer: the server is built only when the test runs and stops when the test's
    // unique_ptr goes out of scope.
    std::function<std::unique_ptr<UnitPeer>()> peer;
    QString status;      // pattern for the status text
    QString temperature; // pattern for the temperature text
};

// Googletest uses this overload to print a parameter in failure messages, so only the case name is
// shown and not the std::function.
void PrintTo(const BadAnswer& c, std::ostream* out)
{
    *out << c.name;
}

class BadAnswers : public ::testing::TestWithParam<BadAnswer>
{
protected:
    MonitorRig rig;
};

TEST_P(BadAnswers, EndInTheUnitsLinesAndTheHandOver)
{
    const BadAnswer& c = GetParam();
    // Held for the whole test so the peer keeps its port open until every assertion is done.
    const std::unique_ptr<UnitPeer> peer = c.peer();
    rig.set(SettingId::AcDevices, QStringList{peer->address()});

    ASSERT_TRUE(rig.runCycle());

    const QStringList lines = consoleMessages(rig.console());
    ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    // The address holds dots, which would match any character if left unescaped in the pattern.
    const QString prefix = QRegularExpression::escape(u"> "_s + peer->address());
    // Anchored at both ends, so the case's pattern must cover the whole rest of the line, not just
    // a part of it.
    const QRegularExpression status(u"^"_s + prefix + u" Status: "_s + c.status + u"$"_s);
    const QRegularExpression temperature(u"^"_s + prefix + u" Temperature: "_s + c.temperature +
                                         u"$"_s);
    EXPECT_TRUE(status.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(temperature.match(lines[1]).hasMatch()) << lines[1].toStdString();
    // Only a reading of exactly 23.5 counts as normal here. Any other temperature text, Connection
    // Error included, must be followed by the alarm line alone.
    const bool problem = !lines[1].endsWith(u" Temperature: 23.5"_s);
    EXPECT_EQ(lines.mid(2), problem ? QStringList{u"> Air Conditioner ALARM!"_s} : QStringList{});
    // Both snapshots of the cycle hold the same lines: the ping list is empty.
    const QStringList console = rig.console().plainLines();
    EXPECT_THAT(rig.logFileLines(), ElementsAreArray(QStringList{u"Log Count: 1"_s} + console +
                                                     QStringList{u"Log Count: 2"_s} + console));
    // No case may leave the page file behind, whatever the peer sent.
    EXPECT_FALSE(QFile::exists(rig.pageFile()));
}

template <typename Peer, typename... Args> auto make(Args... args)
{
    // The arguments are copied into the lambda, so each call builds a fresh peer from the same
    // values.
    return [=]() -> std::unique_ptr<UnitPeer> { return std::make_unique<Peer>(args...); };
}

FakeUnit::Answer body(std::string text)
{
    // Status 200 with the given text as the whole page.
    return {200, std::move(text)};
}

// The last argument names each case from its name field, which gives test names such as
// Peers/BadAnswers.EndInTheUnitsLinesAndTheHandOver/Refused.
INSTANTIATE_TEST_SUITE_P(
    Peers, BadAnswers,
    ::testing::Values(
        BadAnswer{"Refused", make<RefusingPeer>(), u"Connection Error"_s, u"Connection Error"_s},
        BadAnswer{"NeverAnswers", make<RawPeer>(RawTcpServer::silent()), u"Connection Error"_s,
                  u"Connection Error"_s},
        BadAnswer{
            "AnswersSlowlyWithinTheTimeOut",
            make<HttpPeer>(FakeUnit::Answer{200, FakeUnit::reading("Unit On", "23.5").body, 300ms}),
            u"Unit On"_s, u"23\\.5"_s},
        BadAnswer{"ServerError", make<HttpPeer>(FakeUnit::error(500)), u"Connection Error"_s,
                  u"Connection Error"_s},
        BadAnswer{"EmptyPage", make<HttpPeer>(body("")), u"Connection Error"_s,
                  u"Connection Error"_s},
        BadAnswer{"FiveLines", make<HttpPeer>(FakeUnit::firstLines(5)), u"Connection Error"_s,
                  u"Connection Error"_s},
        BadAnswer{"EightLines", make<HttpPeer>(FakeUnit::firstLines(8)), u"Unit On"_s,
                  u"Connection Error"_s},
        BadAnswer{"CommaTemperature", make<HttpPeer>(FakeUnit::reading("Unit On", "23,5")),
                  u"Unit On"_s, u"Connection Error"_s},
        BadAnswer{"WordTemperature", make<HttpPeer>(FakeUnit::reading("Unit On", "warm")),
                  u"Unit On"_s, u"Connection Error"_s},
        BadAnswer{"EmptyTemperature", make<HttpPeer>(FakeUnit::reading("Unit On", "")),
                  u"Unit On"_s, u"Connection Error"_s},
        BadAnswer{"EmptyStatusTag", make<HttpPeer>(FakeUnit::reading("", "23.5")),
                  u"Empty Response!"_s, u"23\\.5"_s},
        BadAnswer{"BinaryGarbage", make<HttpPeer>(body(garbage(64 * 1024))), u"[^\\r\\n]*"_s,
                  u"[^\\r\\n]*"_s},
        BadAnswer{"InvalidUtf8Status",
                  make<HttpPeer>(FakeUnit::reading("Unit \xff\xfe On \xc3(", "23.5")),
                  u"Unit [^\\r\\n]+"_s, u"23\\.5"_s},
        BadAnswer{"TenMegabyteLine", make<HttpPeer>(body(std::string(10 * 1024 * 1024, 'x'))),
                  u"Connection Error"_s, u"Connection Error"_s},
        BadAnswer{"HundredThousandLines", make<HttpPeer>(body(manyLines(100000))), u"Unit On"_s,
                  u"23\\.5"_s},
        BadAnswer{"PageOfOneMebibyte", make<HttpPeer>(body(pageOfSize(Mebibyte))), u"Unit On"_s,
                  u"23\\.5"_s},
        BadAnswer{"PageOverOneMebibyte", make<HttpPeer>(body(pageOfSize(Mebibyte + 1))),
                  u"Connection Error"_s, u"Connection Error"_s},
        // A byte now and then, each within the time-out: each download ends at its overall
        // limit, so the check still reaches its snapshot and the hand-over.
        BadAnswer{
            "DripsWithoutEnd",
            make<RawPeer>(RawTcpServer::dripFeed(StreamHead, std::string(100000, 'x'), 800ms)),
            u"Connection Error"_s, u"Connection Error"_s},
        BadAnswer{"StreamWithoutEnd",
                  make<RawPeer>(RawTcpServer::endless(StreamHead, std::string(64, 'x') + "\r\n")),
                  u"Connection Error"_s, u"Connection Error"_s}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
