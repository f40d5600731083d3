// Sensor lines: what a line names, what is refused, and the form in which it is shown.
#include "snmp/SnmpSensorLine.h"
#include "monitor/SnmpUnit.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A bare line gets community public, port 161, version 2c, scale 1 and no status OID, and peerName
// joins a transport prefix, the host and the port. The full line checks several rules: the scheme
// ignores case, leading spaces are dropped and %40 is decoded in the community. A bracketed IPv6
// host gets udp6, a leading dot on the OID is dropped, and a status preset becomes its OID.
TEST(SnmpSensorLineTest, DefaultsAndEveryPart)
{
    const SnmpLineParse plain = parseSnmpLine(u"snmp://10.0.0.5/1.3.6.1.4.1.1.2.0"_s);
    ASSERT_TRUE(plain.sensor) << plain.problem.toStdString();
    EXPECT_EQ(plain.sensor->community, u"public"_s);
    EXPECT_EQ(plain.sensor->port, 161);
    EXPECT_EQ(plain.sensor->version, SnmpVersion::V2c);
    EXPECT_EQ(plain.sensor->scale, 1.0);
    EXPECT_EQ(plain.sensor->statusOid, QString());
    EXPECT_EQ(plain.sensor->peerName(), u"udp:10.0.0.5:161"_s);

    const SnmpLineParse full = parseSnmpLine(
        u"  SNMP://s%40cret@[::1]:1161/.1.3.6.1.4.1.1.2.0?status=ups-battery-status&scale=0.1&version=3"_s);
    ASSERT_TRUE(full.sensor) << full.problem.toStdString();
    EXPECT_EQ(full.sensor->community, u"s@cret"_s);
    EXPECT_EQ(full.sensor->peerName(), u"udp6:[::1]:1161"_s);
    EXPECT_EQ(full.sensor->temperatureOid, u"1.3.6.1.4.1.1.2.0"_s);
    EXPECT_EQ(full.sensor->statusOid, u"1.3.6.1.2.1.33.1.2.1.0"_s);
    EXPECT_EQ(full.sensor->scale, 0.1);
    EXPECT_EQ(full.sensor->version, SnmpVersion::V3);

    // A community may hold "/" and "?" unencoded: it runs to the line's last "@".
    const SnmpLineParse slashed = parseSnmpLine(u"snmp://pa/s?s@10.0.0.5:1161/1.3.6.1.2.1.1.0"_s);
    ASSERT_TRUE(slashed.sensor) << slashed.problem.toStdString();
    EXPECT_EQ(slashed.sensor->community, u"pa/s?s"_s);
    EXPECT_EQ(slashed.sensor->peerName(), u"udp:10.0.0.5:1161"_s);
    EXPECT_EQ(slashed.sensor->temperatureOid, u"1.3.6.1.2.1.1.0"_s);
}

// A suffix after a preset name replaces its instance, so liebert-temperature.4 ends in .4 instead
// of .1. The entity-sensor preset also fills the scale and precision OIDs: the same index under
// columns 2 and 3, beside the value in column 4.
TEST(SnmpSensorLineTest, PresetsStandForTheirOids)
{
    const auto sensor = [](const QString& path) {
        // A line that does not parse yields a default sensor, so the comparison fails instead of
        // the test crashing on an empty optional.
        return parseSnmpLine(u"snmp://h/"_s + path).sensor.value_or(SnmpSensorLine{});
    };
    EXPECT_EQ(sensor(u"ups-battery-temperature"_s).temperatureOid, u"1.3.6.1.2.1.33.1.2.7.0"_s);
    EXPECT_EQ(sensor(u"liebert-temperature"_s).temperatureOid,
              u"1.3.6.1.4.1.476.1.42.3.4.1.3.3.1.3.1"_s);
    EXPECT_EQ(sensor(u"liebert-temperature.4"_s).temperatureOid,
              u"1.3.6.1.4.1.476.1.42.3.4.1.3.3.1.3.4"_s);
    const SnmpSensorLine entity = sensor(u"entity-sensor.1002"_s);
    EXPECT_EQ(entity.form, SnmpTemperatureForm::EntitySensor);
    EXPECT_EQ(entity.temperatureOid, u"1.3.6.1.2.1.99.1.1.1.4.1002"_s);
    EXPECT_EQ(entity.sensorScaleOid, u"1.3.6.1.2.1.99.1.1.1.2.1002"_s);
    EXPECT_EQ(entity.sensorPrecisionOid, u"1.3.6.1.2.1.99.1.1.1.3.1002"_s);
}

// Each line is refused for its own reason: no host, no OID, an empty community, a port of 0, 70000
// or nothing, an unclosed bracket, a name in place of a numeric OID, version 2 or a non-numeric
// scale. Presets used in the wrong role and an unknown parameter are refused too. The last three
// lines carry hunter22 as a value or inside a community, and the problem text must not repeat it.
TEST(SnmpSensorLineTest, LinesThatCannotBeReadSayWhyWithoutTheirSecrets)
{
    for (const QString& line : {
             u"snmp://"_s,
             u"snmp://host"_s,
             u"snmp://@host/1.3.6.1.2.1.1.0"_s,
             u"snmp://host:0/1.3.6.1.2.1.1.0"_s,
             u"snmp://host:70000/1.3.6.1.2.1.1.0"_s,
             u"snmp://host:/1.3.6.1.2.1.1.0"_s,
             u"snmp://[::1/1.3.6.1.2.1.1.0"_s,
             u"snmp://host/sysDescr.0"_s,
             u"snmp://host/1.3.6.1.2.1.1.0?version=2"_s,
             u"snmp://host/1.3.6.1.2.1.1.0?scale=much"_s,
             u"snmp://host/1.3.6.1.2.1.1.0?status=ups-battery-temperature"_s,
             u"snmp://host/ups-battery-status"_s,
             u"snmp://host/1.3.6.1.2.1.1.0?password=hunter22"_s,
             u"snmp://x/hunter22@host/sysDescr.0"_s,
             u"snmp://x?hunter22@host"_s,
         }) {
        const SnmpLineParse parsed = parseSnmpLine(line);
        EXPECT_FALSE(parsed.sensor) << line.toStdString();
        EXPECT_TRUE(parsed.problem.startsWith(u"SNMP line not understood: "_s))
            << parsed.problem.toStdString();
        EXPECT_FALSE(parsed.problem.contains(u"hunter22"_s));
    }
}

// Lines without the snmp scheme pass unchanged. In an SNMP line everything up to the last @
// becomes ***. Status, scale and version are kept, any other parameter keeps its name but loses
// its value, and one without "=" is replaced whole.
TEST(SnmpSensorLineTest, ShownLineHidesCommunityAndUnknownParameters)
{
    const QList<std::pair<QString, QString>> cases{
        {u"10.0.0.5"_s, u"10.0.0.5"_s},
        {u"user@host:8080"_s, u"user@host:8080"_s}, // a web unit line is never changed
        {u"snmp://10.0.0.5/1.3.6.1.2.1.1.0"_s, u"snmp://10.0.0.5/1.3.6.1.2.1.1.0"_s},
        {u"snmp://s3cret@10.0.0.5:1161/1.3.6.1.2.1.1.0?status=1.3.6.1.2.1.2.0&scale=0.1"_s,
         u"snmp://***@10.0.0.5:1161/1.3.6.1.2.1.1.0?status=1.3.6.1.2.1.2.0&scale=0.1"_s},
        {u"SNMP://a@b@host"_s, u"SNMP://***@host"_s},
        {u"snmp://c@host/1.3.6.1.2.1.1.0?version=3&authpassword=x1&privpassword"_s,
         u"snmp://***@host/1.3.6.1.2.1.1.0?version=3&authpassword=***&***"_s},
        {u"snmp://c@host?x=1"_s, u"snmp://***@host?x=***"_s},
        // A "/" or "?" in the community hides all of it, not its start alone.
        {u"snmp://pa/ss@10.0.0.5/1.3.6.1.2.1.1.0"_s, u"snmp://***@10.0.0.5/1.3.6.1.2.1.1.0"_s},
        {u"snmp://pa?ss@10.0.0.5/1.3.6.1.2.1.1.0?scale=0.1"_s,
         u"snmp://***@10.0.0.5/1.3.6.1.2.1.1.0?scale=0.1"_s},
    };
    for (const auto& [line, shown] : cases)
        EXPECT_EQ(shownUnitLine(line), shown) << line.toStdString();
}

// Code 9 means units and each step away multiplies or divides by 1000. Precision divides by ten
// per digit, and a negative precision multiplies. So 235 at code 9 with precision 1 gives 23.5,
// and 2 kilo with precision 2 gives 2000 / 100 = 20.
TEST(SnmpSensorLineTest, EntitySensorScaleAndPrecision)
{
    EXPECT_EQ(SnmpUnit::entitySensorValue(235, 9, 1), 23.5);   // units, one decimal
    EXPECT_EQ(SnmpUnit::entitySensorValue(23500, 8, 0), 23.5); // milli
    EXPECT_EQ(SnmpUnit::entitySensorValue(2, 10, 2), 20.0);    // kilo, two decimals
    EXPECT_EQ(SnmpUnit::entitySensorValue(22, 9, -1), 220.0);
    EXPECT_EQ(SnmpUnit::entitySensorValue(1, 14, 0), 1e18); // exa before peta, as the MIB has it
    EXPECT_EQ(SnmpUnit::entitySensorValue(1, 15, 0), 1e15);
    // Codes 0 and 18 are outside the table and precision 10 is refused, so no value comes back.
    EXPECT_FALSE(SnmpUnit::entitySensorValue(22, 0, 0));
    EXPECT_FALSE(SnmpUnit::entitySensorValue(22, 18, 0));
    EXPECT_FALSE(SnmpUnit::entitySensorValue(22, 9, 10));
}

} // namespace
