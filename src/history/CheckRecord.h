#pragma once

#include <QString>

#include <optional>
#include <vector>

/// The temperatures a unit's thermometer can give. Anything else a unit page shows (not a
/// finite number, or outside the range) is no reading: it is recorded as unreadable, and one
/// found in a history is read as such.
namespace Thermometer {

/// The coldest and hottest readings, in °C.
constexpr double LowestCelsius = -100;
constexpr double HighestCelsius = 200;

/// Whether "celsius" is finite and within the range above (both ends included).
bool gives(double celsius);

} // namespace Thermometer

/// One unit's reading in a check: the outcome of its status and temperature attempts.
struct UnitReading
{
    qint64 timeMs = 0;                           ///< when it was read, UTC epoch milliseconds
    QString unit;                                ///< the unit's address as listed
    QString status;                              ///< the status text as the console showed it
    std::optional<double> temperature;           ///< the temperature read, none when it failed
    std::optional<double> alarmTemperature;      ///< the alarm temperature in force, if known
    QString failure;                             ///< why no temperature was read (empty if read)
    int attempts = 1;                            ///< attempts made for the temperature
};

/// One host's result in a ping check.
struct HostResult
{
    qint64 timeMs = 0;                 ///< when its last attempt ended, UTC epoch milliseconds
    QString host;                      ///< the host line exactly as written in the list
    bool answered = false;             ///< an echo reply came in one of its attempts
    std::optional<qint64> roundTripUs; ///< the answering echo's round trip in microseconds,
                                       ///< none when silent
    int attempts = 1;                  ///< attempts made
};

/// The two alarms a check can raise.
enum class AlarmEventKind
{
    Ping,           ///< a watched host stayed silent
    AirConditioner, ///< a unit was unreadable or over the alarm temperature
};

/// The kind's name in the store, the CSV export and the metrics: "ping", "airconditioner".
QString alarmKindName(AlarmEventKind kind);

/// An alarm raised by a check.
struct AlarmEvent
{
    qint64 timeMs = 0; ///< UTC epoch milliseconds
    AlarmEventKind kind = AlarmEventKind::Ping;
};

/// When a check ended, and when the cycle it belongs to began (its duration as the metrics
/// show it is the difference).
struct CheckTiming
{
    qint64 cycleStartMs = 0; ///< UTC epoch milliseconds
    qint64 endMs = 0;        ///< UTC epoch milliseconds
};

/// What one check read, filled by the check and written by HistoryStore::record() in one
/// transaction. Each list keeps the order of the check. The timing is written only with
/// readings or alarms: a check that read nothing leaves no trace.
struct CheckRecord
{
    std::vector<UnitReading> units;
    std::vector<HostResult> hosts;
    std::vector<AlarmEvent> alarms;
    std::optional<CheckTiming> timing;

    bool empty() const { return units.empty() && hosts.empty() && alarms.empty(); }
};
