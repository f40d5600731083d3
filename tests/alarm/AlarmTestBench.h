#pragma once

#include "console/EventConsole.h"
#include "console/LogList.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"
#include "support/QtPrinters.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class MobileId;
#include <memory>

/// The user-interface side of the monitor for one test: a fresh folder holding settings.ini
/// and log.txt, the working copy of the settings over a real store, the event console and the
/// log. The settings start safe: no ping hosts, no alarm script, no units, empty dial lists,
/// dialling off and a modem port that does not exist, so nothing leaves the machine unless a
/// test points it at a peer of its own.
class AlarmTestBench
{
public:
    AlarmTestBench();

    /// Whether the folder and the settings file could be made.
    bool ok() const { return m_ok; }

    MonitorSettings& settings() { return *m_settings; }
    EventConsole& console() { return m_console; }
    LogList& log() { return m_log; }
    /// The data folder, ending with "/".
    QString dataFolder() const;
    /// A program path inside the folder (no alarm.wav lies beside it).
    QString programFile() const;

    /// Every console line from its "> " on (the stamp removed; see messageOf()).
    QStringList messages() const;
    /// Every console line as "<colour> <message>", the colour of its first fragment.
    QStringList colouredMessages() const;
    /// The snapshots in the log, each as the messages of its console lines.
    QList<QStringList> logSnapshots() const;

    /// Runs the event loop until "done" holds or "timeoutMs" passed; whether it holds.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    /// Runs the event loop for "ms" milliseconds.
    static void spin(int ms);
    /// One tick of the mobile ID's request timer, then the event loop until its answer is
    /// taken; false when that took longer than 15 s.
    static bool askForMobileId(MobileId& mobile);

private:
    QTemporaryDir m_dir;
    SettingsStore m_store;
    std::unique_ptr<MonitorSettings> m_settings;
    EventConsole m_console;
    LogList m_log;
    bool m_ok = false;
};
