#include "discovery/Discovery.h"

#include "base/UiBridge.h"
#include "base/WorkerThreads.h"
#include "discovery/LocalIPv4Address.h"
#include "discovery/SubnetSweep.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsWriteError.h"

const QString Discovery::idleCaption = QStringLiteral("Discover Local Devices");

namespace {

SettingId listOf(int scanMode)
{
    return scanMode == 1 ? SettingId::AcDevices : SettingId::PingDevices;
}

// discoverUnitsButton (scan mode 1) first, then discoverHostsButton.
std::size_t buttonIndex(int scanMode)
{
    return scanMode == 1 ? 0 : 1;
}

} // namespace

Discovery::Discovery(MonitorSettings& settings, QString dataFolder, QObject* parent)
    : Discovery(settings, std::move(dataFolder), localIPv4Address, parent)
{
}

Discovery::Discovery(MonitorSettings& settings, QString dataFolder, AddressSource localAddress,
                     QObject* parent)
    : QObject(parent), m_settings(settings), m_dataFolder(std::move(dataFolder)),
      m_localAddress(std::move(localAddress)), m_captions{idleCaption, idleCaption},
      m_ui(std::make_unique<UiBridge>(this)),
      m_workers(std::make_unique<WorkerThreads>(m_ui->cancelFlag()))
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(SaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &Discovery::saveFound);
}

Discovery::~Discovery()
{
    endWorkers();
    // The program closes during a sweep: what it found is stored all the same.
    QStringList kept;
    {
        const std::lock_guard lock(m_keptMutex);
        kept.swap(m_kept);
    }
    if (!kept.isEmpty())
        m_settings.setLinesDeferred(listOf(m_keptScanMode),
                                    m_settings.lines(listOf(m_keptScanMode)) + kept);
    try {
        m_settings.writeDeferred();
    } catch (const SettingsWriteError&) {
        // Nobody is left to tell: the window is going.
    }
}

void Discovery::stop()
{
    endWorkers();
    m_saveTimer.stop();
    m_settings.dropDeferredWrites();
    const std::lock_guard lock(m_keptMutex);
    m_kept.clear();
}

void Discovery::endWorkers()
{
    // The cancellation makes a call waiting for this thread give up; the sweep's own stop
    // flag ends an echo wait or a page download within a moment. Cancelled first, so that
    // the sweep does not take this for a user's stop and touch the window.
    m_ui->cancel();
    if (m_sweepStop)
        m_sweepStop->store(true);
    m_workers->joinAll();
}

void Discovery::sweepIntoUnitList()
{
    if (m_sweeping && m_scanMode == 1)
        stopSweep();
    else
        startSweep(1);
}

void Discovery::sweepIntoHostList()
{
    if (m_sweeping && m_scanMode == 2)
        stopSweep();
    else
        startSweep(2);
}

void Discovery::stopSweep()
{
    // The worker sees the flag between two addresses, and the echo wait and the page download
    // it may be in end early on it; it then ends the sweep on this thread as usual.
    if (m_sweeping && m_sweepStop)
        m_sweepStop->store(true);
}

QString Discovery::caption(int scanMode) const
{
    return m_captions.at(buttonIndex(scanMode));
}

void Discovery::startSweep(int scanMode)
{
    // The other button is disabled meanwhile: one sweep at a time.
    if (m_sweeping || m_ui->cancelled())
        return;
    m_scanMode = scanMode;
    m_sweeping = true;
    m_writeFailureReported = false;
    m_sweepStop = std::make_shared<std::atomic<bool>>(false);
    showCaption(scanMode, QStringLiteral("Scanning"));
    Q_EMIT buttonsEnabledChanged(false);
    m_workers->start(
        [sweep = std::make_shared<SubnetSweep>(*this, *m_ui, scanMode, m_pacing, m_localAddress,
                                               m_dataFolder, m_sweepStop)] { sweep->run(); });
}

void Discovery::showCaption(int scanMode, const QString& caption)
{
    m_captions.at(buttonIndex(scanMode)) = caption;
    Q_EMIT captionChanged(scanMode, caption);
}

void Discovery::endSweep(bool stopped)
{
    if (stopped)
        Q_EMIT sweepStopped();
    saveFound();
    showCaption(m_scanMode, idleCaption);
    m_sweeping = false;
    Q_EMIT buttonsEnabledChanged(true);
}

void Discovery::appendFound(int scanMode, const QStringList& addresses)
{
    // As a user's edit, but stored a moment later together with those that follow: a busy
    // subnet would otherwise rewrite the whole file for every address. No check for a line
    // already there.
    const SettingId list = listOf(scanMode);
    m_settings.setLinesDeferred(list, m_settings.lines(list) + addresses);
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void Discovery::saveFound()
{
    m_saveTimer.stop();
    try {
        m_settings.writeDeferred();
    } catch (const SettingsWriteError& error) {
        // Once a sweep: a full disk would otherwise report every save. The lists wait for the
        // next save.
        if (!m_writeFailureReported)
            Q_EMIT writeFailed(error.message());
        m_writeFailureReported = true;
    }
}

void Discovery::keepFound(int scanMode, const QStringList& addresses)
{
    const std::lock_guard lock(m_keptMutex);
    m_keptScanMode = scanMode;
    m_kept += addresses;
}

QString Discovery::connectionTimeout() const
{
    return m_settings.text(SettingId::Timeout);
}
