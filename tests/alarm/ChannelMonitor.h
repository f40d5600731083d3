#pragma once

#include "support/AlarmOutputsRecorder.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Monitor;

/// The monitor's core for whole cycles of the alarm channels: a fresh folder holding
/// settings.ini and logs/, recording alarm outputs, and the console lines that name one channel
/// kept as "red TEXT" or "lime TEXT" (the text from its "> " on), whichever monitor wrote them.
class ChannelMonitor
{
public:
    /// Keeps the console lines that contain "channelWord" ("Mail", "Alertmanager").
    explicit ChannelMonitor(QString channelWord);

    /// Whether the folder could be made.
    bool ok() const { return m_ok; }

    /// A monitor over a settings file holding "lines" and then, for each key they leave out,
    /// the safe one: nothing pinged or read, no alarm script, time-out 1 s, one attempt, no wait,
    /// empty dial lists, no mobile record. (The first line of a key counts.)
    std::unique_ptr<Monitor> make(const QStringList& lines);

    /// Presses Manual Check and waits (running the event loop) until the cycle has handed back
    /// to counting, its workers have ended and no Alertmanager post is on its way.
    static bool runCycle(Monitor& monitor, int limitMs = 120000);

    QStringList& lines() { return m_lines; }
    AlarmOutputsRecorder& outputs() { return m_outputs; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_word;
    AlarmOutputsRecorder m_outputs;
    QStringList m_lines;
};
