/*
 * Checks a temperature against the thermometer's range and names each alarm kind for storage and
 * export.
 */
#include "history/CheckRecord.h"

#include <cmath>

bool Thermometer::gives(double celsius)
{
    return std::isfinite(celsius) && celsius >= LowestCelsius && celsius <= HighestCelsius;
}

QString alarmKindName(AlarmEventKind kind)
{
    switch (kind) {
    case AlarmEventKind::Ping:
        return QStringLiteral("ping");
    case AlarmEventKind::AirConditioner:
        return QStringLiteral("airconditioner");
    }
    // Reached only for a value outside the two kinds listed, which gets an empty name.
    return QString();
}
