/*
 * Records the three desktop alarm actions in a counter and two lists; a failure set by
 * failNextRestore is thrown once, by the next restore, which then does not count.
 */
#include "support/AlarmOutputsRecorder.h"

#include <stdexcept>
#include <utility>

void AlarmOutputsRecorder::restoreMainWindow()
{
    // std::exchange empties the failure while throwing it, so only one restore fails.
    if (!m_failure.empty())
        throw std::runtime_error(std::exchange(m_failure, std::string()));
    ++m_restores;
}

void AlarmOutputsRecorder::playSound(const QString& wavFile)
{
    m_sounds.append(wavFile);
}

void AlarmOutputsRecorder::notifyAlarm(const QString& summary, const QStringList& failed)
{
    m_notifications << summary + QStringLiteral(": ") + failed.join(QLatin1Char('|'));
}
