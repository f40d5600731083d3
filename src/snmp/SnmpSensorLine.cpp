#include "snmp/SnmpSensorLine.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// parseSnmpLine uses only its length to skip the scheme, after isSnmpLine has matched it
// case-insensitively.
constexpr QStringView Scheme = u"snmp://";
const QString Hidden = u"***"_s;

// Compares keys as given; callers lower-case them first, so "Scale" counts as known.
bool isKnownParameter(QStringView key)
{
    return key == u"status" || key == u"scale" || key == u"version";
}

bool isNumericOid(const QString& text)
{
    // Needs at least two components and allows one leading dot: ".1.3.6" matches, "1" and "1..3"
    // do not.
    static const QRegularExpression pattern(u"^\\.?[0-9]+(\\.[0-9]+)+$"_s);
    return pattern.match(text).hasMatch();
}

// Where the community ends: at the line's last "@", -1 when it has none. No OID, preset or
// parameter holds an "@", so one there belongs to a community that holds a "/" or a "?": the
// whole community is hidden and read, not its start alone.
qsizetype communityEnd(const QString& line, qsizetype start)
{
    const qsizetype at = line.lastIndexOf(u'@');
    return at >= start ? at : -1;
}

// Where the authority that starts at "start" ends: at the first "/", "?" or the end.
qsizetype authorityEnd(const QString& line, qsizetype start)
{
    qsizetype end = start;
    // A port colon and IPv6 brackets stay inside the authority; only the start of the path or
    // query ends it.
    while (end < line.size() && line[end] != u'/' && line[end] != u'?')
        ++end;
    return end;
}

// An OID or preset name as the line gives it, as a numeric OID; empty when it is neither.
QString resolveOid(const QString& text, bool temperature, const SnmpPreset** presetFound)
{
    // The leading dot is dropped, so ".1.3.6" becomes "1.3.6".
    if (isNumericOid(text))
        return text.startsWith(u'.') ? text.mid(1) : text;
    // Text before the first dot is the preset name and the rest is the row index:
    // "entity-sensor.7" splits into "entity-sensor" and "7".
    const qsizetype dot = text.indexOf(u'.');
    const QString name = dot < 0 ? text : text.left(dot);
    const QString index = dot < 0 ? QString() : text.mid(dot + 1);
    for (const SnmpPreset& preset : snmpPresets()) {
        // A preset matches only in its own role, so a status preset in the path or a temperature
        // preset as status is not found.
        if (preset.name.compare(name, Qt::CaseInsensitive) != 0 ||
            preset.temperature != temperature)
            continue;
        // A scalar preset is already a complete OID, so any index makes the text unresolvable.
        if (!preset.table)
            return index.isEmpty() ? preset.oid : QString();
        static const QRegularExpression digits(u"^[0-9]+$"_s);
        if (!index.isEmpty() && !digits.match(index).hasMatch())
            return {};
        // Set only for table presets; parseSnmpLine relies on this to recognise an entity-sensor
        // row.
        if (presetFound)
            *presetFound = &preset;
        // A table preset without an index reads row 1: "entity-sensor" gives
        // "1.3.6.1.2.1.99.1.1.1.4.1".
        return preset.oid + u'.' + (index.isEmpty() ? u"1"_s : index);
    }
    return {};
}

// The last component of a numeric OID (a table row's index).
QString lastComponent(const QString& oid)
{
    // With no dot, lastIndexOf gives -1 and the whole text is returned.
    return oid.mid(oid.lastIndexOf(u'.') + 1);
}

} // namespace

const QList<SnmpPreset>& snmpPresets()
{
    // Scalar presets end in ".0" and are used as they stand; table presets are column OIDs that
    // resolveOid completes with a row index.
    static const QList<SnmpPreset> presets{
        {u"ups-battery-temperature"_s, u"1.3.6.1.2.1.33.1.2.7.0"_s, false, true,
         u"UPS-MIB (RFC 1628) upsBatteryTemperature, whole degrees Celsius"_s},
        {u"entity-sensor"_s, u"1.3.6.1.2.1.99.1.1.1.4"_s, true, true,
         u"ENTITY-SENSOR-MIB (RFC 3433) entPhySensorValue of the index, with its "
         "entPhySensorScale (.2) and entPhySensorPrecision (.3)"_s},
        {u"liebert-temperature"_s, u"1.3.6.1.4.1.476.1.42.3.4.1.3.3.1.3"_s, true, true,
         u"LIEBERT-GP-ENVIRONMENTAL-MIB lgpEnvTemperatureMeasurementDegC of the index, "
         "whole degrees Celsius"_s},
        {u"ups-battery-status"_s, u"1.3.6.1.2.1.33.1.2.1.0"_s, false, false,
         u"UPS-MIB upsBatteryStatus: unknown(1), batteryNormal(2), batteryLow(3), "
         "batteryDepleted(4)"_s},
        {u"entity-sensor-status"_s, u"1.3.6.1.2.1.99.1.1.1.5"_s, true, false,
         u"ENTITY-SENSOR-MIB entPhySensorOperStatus of the index: ok(1), unavailable(2), "
         "nonoperational(3)"_s},
    };
    return presets;
}

QString SnmpSensorLine::peerName() const
{
    // Only an IPv6 host holds a colon, and it must be bracketed: host "fe80::1" with port 161
    // gives "udp6:[fe80::1]:161".
    if (host.contains(u':'))
        return u"udp6:[%1]:%2"_s.arg(host).arg(port);
    return u"udp:%1:%2"_s.arg(host).arg(port);
}

bool isSnmpLine(const QString& line)
{
    return line.trimmed().startsWith(Scheme, Qt::CaseInsensitive);
}

SnmpLineParse parseSnmpLine(const QString& untrimmed)
{
    const QString line = untrimmed.trimmed();
    SnmpLineParse result;
    // result.sensor is assigned only at the end, so every return through fail carries just the
    // problem text.
    const auto fail = [&](const QString& problem) {
        result.problem = u"SNMP line not understood: "_s + problem;
        return result;
    };
    SnmpSensorLine sensor;
    // Without any "@", the host starts right after the scheme.
    const qsizetype at = communityEnd(line, Scheme.size());
    const qsizetype hostStart = at < 0 ? Scheme.size() : at + 1;
    if (at >= 0) {
        sensor.community =
            QUrl::fromPercentEncoding(line.mid(Scheme.size(), at - Scheme.size()).toUtf8());
        if (sensor.community.isEmpty())
            return fail(u"empty community"_s);
    }
    const qsizetype end = authorityEnd(line, hostStart);
    QString authority = line.mid(hostStart, end - hostStart);
    QString portText;
    // A bracketed host keeps its colons; only a colon right after "]" starts the port.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return fail(u"no \"]\" after the IPv6 address"_s);
        sensor.host = authority.mid(1, close - 1);
        const QString rest = authority.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return fail(u"text after the IPv6 address"_s);
        // With nothing after "]", portText stays empty and no port is parsed.
        portText = rest.mid(1);
        if (rest.startsWith(u':') && portText.isEmpty())
            return fail(u"empty port"_s);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        // An unbracketed host is cut at its first colon, so "fe80::1" leaves host "fe80" and the
        // port text ":1", which then fails.
        sensor.host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            portText = authority.mid(colon + 1);
            if (portText.isEmpty())
                return fail(u"empty port"_s);
        }
    }
    // Blanks and any other characters outside this set count as no host.
    static const QRegularExpression hostPattern(u"^[A-Za-z0-9._:%-]+$"_s);
    if (sensor.host.isEmpty() || !hostPattern.match(sensor.host).hasMatch())
        return fail(u"no host"_s);
    if (!portText.isEmpty()) {
        bool ok = false;
        // Port 0 and values above 65535 fail, as do non-numbers.
        sensor.port = portText.toInt(&ok);
        if (!ok || sensor.port < 1 || sensor.port > 65535)
            return fail(u"port not between 1 and 65535"_s);
    }
    if (end >= line.size() || line[end] != u'/')
        return fail(u"no temperature OID"_s);
    const qsizetype query = line.indexOf(u'?', end);
    const QString path = line.mid(end + 1, query < 0 ? -1 : query - end - 1);
    const SnmpPreset* tablePreset = nullptr;
    sensor.temperatureOid = resolveOid(path, true, &tablePreset);
    if (sensor.temperatureOid.isEmpty())
        return fail(u"\"%1\" is neither a numeric OID nor a temperature preset"_s.arg(path));
    // Only this preset gets scale and precision OIDs: for index 7 they end in "...1.2.7" and
    // "...1.3.7". A numeric OID of the same column leaves tablePreset null and gets neither.
    if (tablePreset && tablePreset->name == u"entity-sensor") {
        sensor.form = SnmpTemperatureForm::EntitySensor;
        const QString index = lastComponent(sensor.temperatureOid);
        sensor.sensorScaleOid = u"1.3.6.1.2.1.99.1.1.1.2."_s + index;
        sensor.sensorPrecisionOid = u"1.3.6.1.2.1.99.1.1.1.3."_s + index;
    }
    if (query >= 0) {
        // Empty pieces from "&&" or a trailing "&" are skipped; a repeated key overwrites the
        // earlier value.
        for (const QString& parameter : line.mid(query + 1).split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype equals = parameter.indexOf(u'=');
            // With no "=", left(-1) makes the whole piece the key and the value is empty, which
            // status, scale and version all reject.
            const QString key = parameter.left(equals).toLower();
            const QString value = equals < 0 ? QString() : parameter.mid(equals + 1);
            if (key == u"status") {
                sensor.statusOid = resolveOid(value, false, nullptr);
                if (sensor.statusOid.isEmpty())
                    return fail(
                        u"\"%1\" is neither a numeric OID nor a status preset"_s.arg(value));
            } else if (key == u"scale") {
                bool ok = false;
                sensor.scale = value.toDouble(&ok);
                if (!ok || !std::isfinite(sensor.scale))
                    return fail(u"scale \"%1\" is not a number"_s.arg(value));
            } else if (key == u"version") {
                // Only "2c" ignores case; "1" and "3" must match exactly.
                if (value == u"1")
                    sensor.version = SnmpVersion::V1;
                else if (value.compare(u"2c", Qt::CaseInsensitive) == 0)
                    sensor.version = SnmpVersion::V2c;
                else if (value == u"3")
                    sensor.version = SnmpVersion::V3;
                else
                    return fail(u"version \"%1\" is not 1, 2c or 3"_s.arg(value));
            } else {
                // The parameter may hold a secret written in the wrong place: the problem
                // does not repeat it.
                return fail(u"a parameter other than status, scale and version"_s);
            }
        }
    }
    result.sensor = sensor;
    return result;
}

QString shownUnitLine(const QString& line)
{
    if (!isSnmpLine(line))
        return line;
    QString shown = line;
    // isSnmpLine guarantees the scheme, so start lands just past "://" even with leading blanks.
    const qsizetype start = line.indexOf(u"://") + 3;
    const qsizetype at = communityEnd(shown, start);
    if (at >= 0)
        shown.replace(start, at - start, Hidden);
    // The search starts past "***", and a "?" that was inside the community is already gone with
    // it.
    const qsizetype query = shown.indexOf(u'?', at >= 0 ? start + Hidden.size() : start);
    if (query < 0)
        return shown;
    // Empty pieces are kept, so the shown line differs from the input only in masked values.
    QStringList parameters = shown.mid(query + 1).split(u'&');
    for (QString& parameter : parameters) {
        const qsizetype equals = parameter.indexOf(u'=');
        if (equals < 0) {
            // A bare unknown word may be a secret and is replaced whole; a bare known key such as
            // "status" stays.
            if (!parameter.isEmpty() && !isKnownParameter(parameter.toLower()))
                parameter = Hidden;
            continue;
        }
        // An unknown key keeps its name and "=", but its value is masked: "?password=x" shows
        // "?password=***".
        if (!isKnownParameter(parameter.left(equals).toLower()))
            parameter = parameter.left(equals + 1) + Hidden;
    }
    return shown.left(query + 1) + parameters.join(u'&');
}
