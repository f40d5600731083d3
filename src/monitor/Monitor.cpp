#include "monitor/Monitor.h"

#include "alarm/MobileId.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "net/MakerService.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"

Monitor::Monitor(Paths paths, AlarmOutputs& outputs, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_store(std::make_unique<SettingsStore>()),
      m_settings(std::make_unique<MonitorSettings>(*m_store)),
      m_console(std::make_unique<EventConsole>()), m_log(std::make_unique<LogList>())
{
    m_store->open(m_paths.dataFolder + QStringLiteral("settings.ini"));
    m_log->load(m_paths.logsFolder + QStringLiteral("log.txt"));
    m_startupWriteFailure = m_settings->load();

    // A site may point the mobile relay at its own service; the key is only read, never written.
    const QString serviceHostKey = QStringLiteral("Service Host");
    m_serviceHost = m_store->hasKey(SettingsSection, serviceHostKey)
                        ? m_store->readString(SettingsSection, serviceHostKey).trimmed()
                        : DefaultServiceHost;
    m_mobileId = new MobileId(*m_settings, m_serviceHost, this);
    m_cycle = new CheckCycle(*m_settings, *m_console, *m_log, outputs, *m_mobileId,
                             m_paths.dataFolder, m_paths.programFile, this);
    m_cycle->setCountdownToInterval();
    // "Parallel Ping=1" makes the ping check send each round of attempts to all hosts at once;
    // like "Service Host" the key is only read, never written.
    const QString parallelPingKey = QStringLiteral("Parallel Ping");
    m_cycle->setParallelPing(m_store->hasKey(SettingsSection, parallelPingKey) &&
                             m_store->readString(SettingsSection, parallelPingKey).trimmed() ==
                                 QLatin1String("1"));

    // The cycle and the mobile ID follow their settings, whoever changes them.
    connect(m_settings.get(), &MonitorSettings::changed, this, [this](SettingId id) {
        if (id == SettingId::CheckInterval)
            m_cycle->SpinEditIntervalChange();
        else if (id == SettingId::Mobile)
            m_mobileId->CheckBox2Click(m_settings->flag(SettingId::Mobile));
    });
}

Monitor::~Monitor()
{
    // The cycle's workers must be gone (or cancelled) before the settings and the console are.
    delete m_cycle;
    m_cycle = nullptr;
}

void Monitor::start()
{
    if (m_settings->flag(SettingId::Mobile))
        m_mobileId->CheckBox2Click(true);
    m_cycle->start();
}

ModemDialer& Monitor::dialer() const
{
    return m_cycle->dialer();
}
