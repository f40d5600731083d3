#pragma once

#include "monitor/UnitReading.h"
#include "snmp/SnmpSession.h"

#include <chrono>

// An SNMP sensor's two readings, taken from its agent and turned into what a unit's web page
// gives: a status text and a temperature read by the same rules as a page's temperature text.
namespace SnmpUnit {

/// One status attempt: the status OID's value (an integer as its number, a string as a page's
/// tag text is shown).
StatusAttempt readStatus(const SnmpSensorLine& sensor, const SnmpCredentials& credentials,
                         std::chrono::milliseconds timeout);

/// One temperature attempt: an integer times the line's scale (or, for ENTITY-SENSOR-MIB, with
/// the sensor's own scale and precision), a string as a web page's temperature text.
TemperatureAttempt readTemperature(const SnmpSensorLine& sensor, const SnmpCredentials& credentials,
                                   std::chrono::milliseconds timeout);

/// An ENTITY-SENSOR-MIB value with its scale (EntitySensorDataScale, 1 to 17) and precision
/// (-8 to 9 decimal places); empty when either is outside its range.
std::optional<double> entitySensorValue(qint64 value, qint64 scale, qint64 precision);

} // namespace SnmpUnit
