#include "monitor/SnmpUnit.h"

#include "monitor/UnitPage.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

QString wrongType(const SnmpValue& value)
{
    return u"SNMP Error: wrong type (%1)"_s.arg(value.typeName);
}

// A value as a page's tag text: the agent's bytes as UTF-8.
QString tagText(const SnmpValue& value)
{
    return QString::fromUtf8(value.text);
}

// A computed temperature without the binary fraction's noise (235 * 0.1 is 23.5, not
// 23.500000000000004), so the console and the alarm see the value the device meant.
double rounded(double celsius)
{
    return QString::number(celsius, 'g', 12).toDouble();
}

} // namespace

QString connectionErrorText()
{
    return snmpNoAnswerText();
}

namespace SnmpUnit {

StatusAttempt readStatus(const SnmpSensorLine& sensor, const SnmpCredentials& credentials,
                         std::chrono::milliseconds timeout)
{
    const SnmpGetResult result = snmpGet(sensor, credentials, {sensor.statusOid}, timeout);
    if (const auto* failure = std::get_if<QString>(&result))
        return {false, *failure};
    const SnmpValue& value = std::get<QList<SnmpValue>>(result).constFirst();
    switch (value.kind) {
    case SnmpValue::Kind::Integer:
        return {true, QString::number(value.integer)};
    case SnmpValue::Kind::Text: {
        const QString text = tagText(value);
        return {true, text.isEmpty() ? u"Empty Response!"_s : UnitPage::shownText(text)};
    }
    case SnmpValue::Kind::Other:
        break;
    }
    return {false, wrongType(value)};
}

TemperatureAttempt readTemperature(const SnmpSensorLine& sensor, const SnmpCredentials& credentials,
                                   std::chrono::milliseconds timeout)
{
    QStringList oids{sensor.temperatureOid};
    const bool entity = sensor.form == SnmpTemperatureForm::EntitySensor;
    if (entity)
        oids << sensor.sensorScaleOid << sensor.sensorPrecisionOid;
    const SnmpGetResult result = snmpGet(sensor, credentials, oids, timeout);
    if (const auto* failure = std::get_if<QString>(&result))
        return {std::nullopt, *failure};
    const QList<SnmpValue>& values = std::get<QList<SnmpValue>>(result);
    const SnmpValue& value = values.constFirst();
    if (value.kind == SnmpValue::Kind::Text) {
        // Converted exactly as a page's temperature text; one that is not a number is no
        // reading.
        const QString text = tagText(value);
        const std::optional<double> celsius = UnitPage::parseNumber(text);
        if (!celsius)
            return {std::nullopt, u"SNMP Error: not a temperature"_s};
        return {celsius, UnitPage::shownText(text)};
    }
    if (value.kind != SnmpValue::Kind::Integer)
        return {std::nullopt, wrongType(value)};
    std::optional<double> celsius;
    if (entity) {
        for (qsizetype i = 1; i < values.size(); ++i)
            if (values[i].kind != SnmpValue::Kind::Integer)
                return {std::nullopt, wrongType(values[i])};
        celsius = entitySensorValue(value.integer, values[1].integer, values[2].integer);
        if (!celsius)
            return {std::nullopt, u"SNMP Error: sensor scale or precision out of range"_s};
    } else {
        celsius = rounded(double(value.integer) * sensor.scale);
    }
    return {celsius, QString::number(*celsius, 'g', 12)};
}

std::optional<double> entitySensorValue(qint64 value, qint64 scale, qint64 precision)
{
    // EntitySensorDataScale: yocto(1) ... units(9) ... yotta(17), in steps of 10^3, except that
    // exa(14) and peta(15) stand in the order the MIB gives them.
    static constexpr int Exponents[] = {-24, -21, -18, -15, -12, -9, -6, -3, 0,
                                        3,   6,   9,   12,  18,  15, 21, 24};
    if (scale < 1 || scale > 17 || precision < -8 || precision > 9)
        return std::nullopt;
    const int exponent = Exponents[scale - 1] - int(precision);
    return rounded(double(value) * std::pow(10.0, exponent));
}

} // namespace SnmpUnit
