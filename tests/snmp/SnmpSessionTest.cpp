// Readings from a real snmpd on loopback, and from hand-made peers that misbehave.
#include "HostilePeer.h"
#include "SnmpAgent.h"

#include "snmp/SnmpSession.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Generous: a loaded machine under a sanitizer may be slow, but a hang is never this short.
constexpr auto Timeout = 1000ms;
// Eight times Timeout: elapsed times under this show that a failure ended on its own rather than
// hanging.
constexpr qint64 WellPastTimeoutMs = 8000;

// A sensor at the agent's loopback port reading TemperatureOid, with the agent's community unless
// another is given.
SnmpSensorLine sensorAt(quint16 port,
                        const QString& community = QString::fromLatin1(SnmpAgent::Community))
{
    SnmpSensorLine sensor;
    sensor.host = u"127.0.0.1"_s;
    sensor.port = port;
    sensor.community = community;
    sensor.temperatureOid = QString::fromLatin1(SnmpAgent::TemperatureOid);
    return sensor;
}

// The agent's SNMPv3 user, with SHA auth and AES privacy to meet its authPriv requirement. The
// tests make wrong credentials by changing one field of it at a time.
SnmpCredentials rightUser()
{
    return {QString::fromLatin1(SnmpAgent::User), u"SHA"_s,
            QString::fromLatin1(SnmpAgent::AuthPassword), u"AES"_s,
            QString::fromLatin1(SnmpAgent::PrivacyPassword)};
}

// Gives the failure text, or a fixed placeholder when the result holds values, so a failed
// expectation prints something readable either way.
QString failureOf(const SnmpGetResult& result)
{
    const auto* text = std::get_if<QString>(&result);
    return text ? *text : u"(read a value)"_s;
}

class SnmpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SnmpAgent::available())
            GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
        QString log;
        ASSERT_TRUE(agent.start(&log)) << log.toStdString();
    }

    // With no OIDs given, only the sensor's temperature OID is read. Credentials default to empty,
    // which the version 2c reads below get by with.
    SnmpGetResult get(const SnmpSensorLine& sensor, const SnmpCredentials& credentials = {},
                      QStringList oids = {})
    {
        if (oids.isEmpty())
            oids = {sensor.temperatureOid};
        return snmpGet(sensor, credentials, oids, Timeout);
    }

    SnmpAgent agent;
};

// The same two OIDs are read over each version. Values come back in request order, with an integer
// pass value as Kind Integer and a string as Kind Text.
TEST_F(SnmpSessionTest, ValuesOfEachKindOverV2cAndV3)
{
    agent.setTemperature("integer", "235");
    agent.setStatus("string", "Cooling");
    SnmpSensorLine sensor = sensorAt(agent.port());
    for (const SnmpVersion version : {SnmpVersion::V2c, SnmpVersion::V3, SnmpVersion::V1}) {
        sensor.version = version;
        const SnmpGetResult result =
            get(sensor, rightUser(),
                {sensor.temperatureOid, QString::fromLatin1(SnmpAgent::StatusOid)});
        ASSERT_TRUE(std::holds_alternative<QList<SnmpValue>>(result))
            << failureOf(result).toStdString();
        const auto& values = std::get<QList<SnmpValue>>(result);
        ASSERT_EQ(values.size(), 2);
        EXPECT_EQ(values[0].kind, SnmpValue::Kind::Integer);
        EXPECT_EQ(values[0].integer, 235);
        EXPECT_EQ(values[1].kind, SnmpValue::Kind::Text);
        EXPECT_EQ(values[1].text, "Cooling");
    }
    // 4294967295 is the largest gauge, above a signed 32-bit int, and the reading must keep it
    // whole.
    agent.setTemperature("gauge", "4294967295");
    sensor.version = SnmpVersion::V2c;
    const SnmpGetResult gauge = get(sensor);
    ASSERT_TRUE(std::holds_alternative<QList<SnmpValue>>(gauge)) << failureOf(gauge).toStdString();
    EXPECT_EQ(std::get<QList<SnmpValue>>(gauge)[0].integer, 4294967295LL);
}

TEST_F(SnmpSessionTest, ErrorsHaveTheirOwnTexts)
{
    SnmpSensorLine sensor = sensorAt(agent.port());
    // A served subtree without the value (the script says nothing): no such instance; a
    // subtree nobody serves: no such object.
    agent.setTemperature({}, {});
    EXPECT_EQ(failureOf(get(sensor)), u"SNMP Error: noSuchInstance"_s);
    SnmpSensorLine unserved = sensor;
    unserved.temperatureOid = u"1.3.6.1.4.1.99998.1.1"_s;
    EXPECT_EQ(failureOf(get(unserved)), u"SNMP Error: noSuchObject"_s);
    // Version 1 has no exception values, so the same missing instance comes back as noSuchName.
    sensor.version = SnmpVersion::V1;
    EXPECT_EQ(failureOf(get(sensor)), u"SNMP Error: noSuchName"_s);
    sensor.version = SnmpVersion::V2c;
    sensor.temperatureOid = u"1.3.6.1.2.1.1.1"_s; // sysDescr without its instance
    EXPECT_EQ(failureOf(get(sensor)), u"SNMP Error: noSuchInstance"_s);

    // A wrong community gets no answer at all from an SNMP agent.
    QElapsedTimer clock;
    // The timer shows that a read with the wrong community gives up by itself rather than waiting
    // without end.
    clock.start();
    EXPECT_EQ(failureOf(get(sensorAt(agent.port(), u"wrong-community"_s))), u"Connection Error"_s);
    EXPECT_LT(clock.elapsed(), WellPastTimeoutMs);

    sensor = sensorAt(agent.port());
    // A wrong auth password and an unknown user get the same text, so the failure does not tell
    // which one was wrong.
    sensor.version = SnmpVersion::V3;
    SnmpCredentials wrongAuth = rightUser();
    wrongAuth.authPassword = u"not-the-auth-password"_s;
    EXPECT_EQ(failureOf(get(sensor, wrongAuth)), u"SNMP Error: authentication failure"_s);
    SnmpCredentials wrongUser = rightUser();
    wrongUser.user = u"nobody-here"_s;
    EXPECT_EQ(failureOf(get(sensor, wrongUser)), u"SNMP Error: authentication failure"_s);
}

// Each gap is refused with text naming it. No auth password would mean noAuthNoPriv, and an empty
// user or privacy password names its setting. MD5 is refused as the auth protocol.
TEST_F(SnmpSessionTest, Version3RefusesWhatCannotAuthenticate)
{
    SnmpSensorLine sensor = sensorAt(agent.port());
    sensor.version = SnmpVersion::V3;
    SnmpCredentials none = rightUser();
    none.authPassword.clear();
    EXPECT_THAT(failureOf(get(sensor, none)).toStdString(),
                ::testing::HasSubstr("noAuthNoPriv refused"));
    SnmpCredentials noUser = rightUser();
    noUser.user.clear();
    EXPECT_THAT(failureOf(get(sensor, noUser)).toStdString(), ::testing::HasSubstr("SNMP User"));
    SnmpCredentials noPrivacy = rightUser();
    noPrivacy.privacyPassword.clear();
    EXPECT_THAT(failureOf(get(sensor, noPrivacy)).toStdString(),
                ::testing::HasSubstr("SNMP Privacy Password"));
    SnmpCredentials md5 = rightUser();
    md5.authProtocol = u"MD5"_s;
    EXPECT_THAT(failureOf(get(sensor, md5)).toStdString(),
                ::testing::HasSubstr("SNMP Auth Protocol"));
}

// Each peer is given the agent's port and must bring Connection Error within the bound. It must
// also have received at least one request, so the failure does not come from a peer that was never
// reached.
TEST_F(SnmpSessionTest, HostilePeersFailWithinTheTimeout)
{
    using B = HostilePeer::Behaviour;
    const struct
    {
        const char* name;
        B behaviour;
        std::chrono::milliseconds delay;
    } cases[] = {
        {"silent", B::Silent, 0ms},
        {"garbage", B::Garbage, 0ms},
        {"huge", B::Huge, 0ms},
        {"late", B::RelayLate, 3000ms},
        {"from another port", B::RelayFromElsewhere, 0ms},
    };
    agent.setTemperature("integer", "21");
    // The late relay answers after 3000 ms, well past the one-second timeout, so its answer must
    // be ignored.
    for (const auto& c : cases) {
        HostilePeer peer(c.behaviour, agent.port(), c.delay);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(failureOf(get(sensorAt(peer.port()))), u"Connection Error"_s) << c.name;
        EXPECT_LT(clock.elapsed(), WellPastTimeoutMs) << c.name;
        EXPECT_GE(peer.requests(), 1) << c.name;
    }
    // The same relay, well-behaved, is read: the failures above are the peers' doing.
    HostilePeer relay(B::Relay, agent.port());
    const SnmpGetResult result = get(sensorAt(relay.port()));
    ASSERT_TRUE(std::holds_alternative<QList<SnmpValue>>(result))
        << failureOf(result).toStdString();
    EXPECT_EQ(std::get<QList<SnmpValue>>(result)[0].integer, 21);
}

} // namespace
