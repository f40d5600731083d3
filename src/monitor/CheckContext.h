#pragma once

#include <QString>

class AlarmDispatch;
class CheckCycle;
class EventConsole;
class LogList;
class MonitorSettings;
class PageFileWarning;
class UiBridge;

/// What a checker works with. Everything but the bridge belongs to the user-interface
/// thread and is reached through the bridge only.
struct CheckContext
{
    UiBridge& ui;
    MonitorSettings& settings;
    EventConsole& console;
    LogList& log;
    CheckCycle& cycle;
    AlarmDispatch& alarm;
    /// Whether a page file that cannot be written has been told; shared by every cycle.
    PageFileWarning& pageFileWarning;
    QString dataFolder; ///< ends with "/"
};
