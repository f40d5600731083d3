#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The SNMP protocol version a sensor is read with.
enum class SnmpVersion
{
    V1,
    V2c,
    V3,
};

/// How the temperature value of a sensor becomes degrees Celsius.
enum class SnmpTemperatureForm
{
    /// An integer times the line's scale; a string as a web page's temperature text.
    Scaled,
    /// ENTITY-SENSOR-MIB: the value with its sensor's scale and precision, read in the same
    /// request (entPhySensorScale and entPhySensorPrecision of the same index).
    EntitySensor,
};

/// An air-conditioner list line that names an SNMP sensor:
///   snmp://[COMMUNITY@]HOST[:PORT]/TEMPERATURE-OID[?status=OID][&scale=FACTOR][&version=1|2c|3]
/// where either OID may be a preset name (see snmpPresets()).
struct SnmpSensorLine
{
    QString community = QStringLiteral("public");
    QString host; ///< a name, an IPv4 address or an IPv6 address without brackets
    int port = 161;
    QString temperatureOid; ///< numeric, dotted
    QString statusOid;      ///< numeric, dotted; empty when the line names none
    double scale = 1;
    SnmpVersion version = SnmpVersion::V2c;
    SnmpTemperatureForm form = SnmpTemperatureForm::Scaled;
    QString sensorScaleOid;     ///< EntitySensor only
    QString sensorPrecisionOid; ///< EntitySensor only

    /// The peer as net-snmp names it ("udp:HOST:PORT", "udp6:[HOST]:PORT").
    QString peerName() const;
};

/// A preset that stands in for an OID: "NAME" or, for a table, "NAME.INDEX" (index 1 when
/// left out).
struct SnmpPreset
{
    QString name;
    QString oid; ///< the whole OID for a scalar, the column without its index for a table
    bool table;
    bool temperature; ///< a temperature preset; otherwise a status preset
    QString description;
};

/// The presets, as the README lists them.
const QList<SnmpPreset>& snmpPresets();

/// Whether a unit line names an SNMP sensor: it starts with "snmp://" (any letter case).
bool isSnmpLine(const QString& line);

/// The outcome of reading a sensor line: the sensor, or why the line cannot be read.
struct SnmpLineParse
{
    std::optional<SnmpSensorLine> sensor;
    QString problem;
};

/// Reads an SNMP sensor line (isSnmpLine() must hold).
SnmpLineParse parseSnmpLine(const QString& line);

/// A unit line as the program shows and records it: for an SNMP sensor, the community and the
/// value of every query parameter that is not one of status, scale and version are replaced
/// by "***"; any other line is returned unchanged.
QString shownUnitLine(const QString& line);
