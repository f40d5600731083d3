#pragma once

#include <QString>

#include <optional>

// One attempt at a unit's reading, whatever the unit is read over (its web page or SNMP): the
// air-conditioner check applies the same attempts, waits, console lines and alarm rules to both.

/// A status attempt: the status text as the console shows it, or the failure text.
struct StatusAttempt
{
    bool read = false;
    QString text;
};

/// A temperature attempt: the value in degrees Celsius with its text as the console shows it,
/// or no value and the failure text.
struct TemperatureAttempt
{
    std::optional<double> celsius;
    QString text;
};

/// The failure text of an attempt that got no answer.
QString connectionErrorText();
