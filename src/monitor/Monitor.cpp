#include "monitor/Monitor.h"

#include "alarm/AlertmanagerChannel.h"
#include "alarm/MobileId.h"
#include "console/ConsoleSnapshots.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "monitor/CheckOutcomes.h"
#include "monitor/CheckRecorder.h"
#include "net/MakerService.h"
#include "settings/MonitorSettings.h"
#include "versioninfo/ProgramVersion.h"

#include <QUrl>

#include <algorithm>

namespace {

// A site may point the mobile relay at its own service; the key is only read, never written.
QString serviceHostIn(const SettingsStore& store)
{
    const QString key = QStringLiteral("Service Host");
    return store.hasKey(SettingsSection, key) ? store.readString(SettingsSection, key).trimmed()
                                              : DefaultServiceHost;
}

// "Metrics Address" (e.g. "127.0.0.1:9810") turns the metrics endpoint on; read at start and
// at a reload like "Service Host", never written.
QString metricsAddressIn(const SettingsStore& store)
{
    return store.readString(SettingsSection, QStringLiteral("Metrics Address")).trimmed();
}

// A file's text as a notice quotes it: at most 64 characters.
// The settings file the monitor reads (and, read-write, writes).
QString settingsFileOf(const Monitor::Paths& paths)
{
    return paths.settingsFile.isEmpty() ? paths.dataFolder + QStringLiteral("settings.ini")
                                        : paths.settingsFile;
}

// Why "host" cannot be the maker's service host: it must be a host name or address, with a
// port at most, since the addresses are made by putting a scheme before it and a path after.
QString serviceHostProblem(const QString& host)
{
    if (host.isEmpty())
        return QStringLiteral("it is blank");
    const QUrl url(QStringLiteral("http://") + host + QLatin1Char('/'), QUrl::StrictMode);
    const bool plain = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                       url.path() == QLatin1String("/") && !url.hasQuery() && !url.hasFragment() &&
                       std::none_of(host.cbegin(), host.cend(),
                                    [](QChar c) { return c.isSpace() || c == QLatin1Char('\\'); });
    return plain ? QString()
                 : QStringLiteral("it is not a host name or address with an optional port");
}

QString quoted(const QString& text)
{
    constexpr qsizetype MaxQuoted = 64;
    return QLatin1Char('"') +
           (text.size() > MaxQuoted ? text.left(MaxQuoted) + QStringLiteral("...") : text) +
           QLatin1Char('"');
}

} // namespace

Monitor::Monitor(Paths paths, AlarmOutputs& outputs, QObject* parent)
    : Monitor(std::move(paths), outputs, SettingsAccess::ReadWrite, parent)
{
}

Monitor::Monitor(Paths paths, AlarmOutputs& outputs, SettingsAccess access, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)), m_store(std::make_unique<SettingsStore>()),
      m_settings(std::make_unique<MonitorSettings>(*m_store)),
      m_console(std::make_unique<EventConsole>()), m_log(std::make_unique<LogList>())
{
    m_settings->setReadOnly(access == SettingsAccess::ReadOnly);
    m_openResult = m_store->open(settingsFileOf(m_paths));
    m_log->load(m_paths.logsFolder + QStringLiteral("log.txt"));
    m_startupWriteFailure = m_settings->load();

    m_serviceHost = serviceHostIn(*m_store);
    m_mobileId = new MobileId(*m_settings, m_serviceHost, this);
    m_cycle = new CheckCycle(*m_settings, *m_console, *m_log, outputs, *m_mobileId,
                             m_paths.dataFolder, m_paths.programFile, this);
    m_cycle->setCountdownToInterval();
    m_recorder = new CheckRecorder(*m_cycle, *m_settings, *m_console, m_paths.dataFolder,
                                   readProgramVersion(m_paths.programFile).versionText, this);
    m_alertmanager = new AlertmanagerChannel(*m_settings, *m_console, this);
    // Posting the alarms is one of their actions: a monitor that only reports posts nothing.
    connect(&m_cycle->outcomes(), &CheckOutcomes::checkReported, this,
            [this](const AlarmReport& report) {
                if (m_cycle->alarmActionsEnabled())
                    m_alertmanager->checkEnded(report);
            });

    // The cycle and the mobile ID follow their settings, whoever changes them.
    connect(m_settings.get(), &MonitorSettings::changed, this, [this](SettingId id) {
        if (id == SettingId::CheckInterval)
            m_cycle->followCheckInterval();
        else if (id == SettingId::Mobile)
            m_mobileId->followMobileSwitch(m_settings->flag(SettingId::Mobile));
    });
}

Monitor::~Monitor()
{
    // The cycle's workers must be gone (or cancelled) before the settings and the console are.
    m_cycle->shutdown();
    // Lines written after the last snapshot (a failure at the end of the last check) are
    // not lost with the console.
    m_cycle->snapshots().logUnloggedLines();
    delete m_cycle;
    m_cycle = nullptr;
    delete m_recorder;
    m_recorder = nullptr;
    delete m_alertmanager;
    m_alertmanager = nullptr;
}

Monitor::ReloadOutcome Monitor::reloadSettings()
{
    ReloadOutcome outcome;
    const QString file = settingsFileOf(m_paths);
    SettingsStore fresh;
    if (const QString problem = fresh.openInPlace(file); !problem.isEmpty()) {
        outcome.refusal = QStringLiteral("cannot read the settings file %1: %2").arg(file, problem);
    } else {
        // A mistyped number would be checked against a value nobody chose: the file is not
        // taken at all rather than in part.
        MonitorSettings probe(fresh);
        probe.setReadOnly(true);
        probe.load();
        QStringList numbers;
        for (const UnreadableNumber& number : probe.unreadableNumbers())
            numbers << QStringLiteral("setting \"%1\" holds %2, which is not a whole number")
                           .arg(settingName(number.id), quoted(number.found));
        if (!numbers.isEmpty())
            outcome.refusal = QStringLiteral("in the settings file %1, %2")
                                  .arg(file, numbers.join(QStringLiteral("; ")));
    }
    if (!outcome.taken()) {
        writeRedLine(QStringLiteral("The settings in force are kept: ") + outcome.refusal);
        return outcome;
    }

    const QString serviceHost = serviceHostIn(fresh);
    bool hostChanged = false;
    if (const QString problem = serviceHostProblem(serviceHost); !problem.isEmpty()) {
        outcome.kept << QStringLiteral("\"Service Host\" stays %1: %2 holds %3, and %4")
                            .arg(m_serviceHost, file, quoted(serviceHost), problem);
    } else {
        hostChanged = serviceHost != m_serviceHost;
        m_serviceHost = serviceHost;
        m_mobileId->setServiceHost(m_serviceHost);
    }
    const QString metricsAddress = metricsAddressIn(fresh);

    *m_store = std::move(fresh);
    m_openResult = SettingsStore::OpenResult::Loaded;
    // The change signals restart the countdown and switch the mobile ID as the controls would.
    const bool mobileBefore = m_settings->flag(SettingId::Mobile);
    m_settings->reload();
    if (const std::optional<QString> problem = m_recorder->applyMetricsAddress(metricsAddress))
        outcome.kept << *problem;
    writeSettingsNotices();
    for (const QString& kept : std::as_const(outcome.kept))
        writeRedLine(kept);
    // An ID from another host is not this host's: ask the new one.
    if (hostChanged && mobileBefore && m_settings->flag(SettingId::Mobile))
        m_mobileId->followMobileSwitch(true);
    return outcome;
}

QString Monitor::unreadableNumberText(const UnreadableNumber& number)
{
    return QStringLiteral("Setting \"%1\" holds %2, which is not a whole number: %3 is used "
                          "instead")
        .arg(settingName(number.id), quoted(number.found), number.used);
}

std::optional<QString> Monitor::settingsFileNotice() const
{
    const QString file = m_store->filePath();
    switch (m_openResult) {
    case SettingsStore::OpenResult::MovedAside:
        return QStringLiteral("The settings file %1 could not be read: it is kept as %1.bad and "
                              "the initial settings are used")
            .arg(file);
    case SettingsStore::OpenResult::Unusable:
        return QStringLiteral("The settings file %1 could not be read, nor kept aside as %1.bad: "
                              "the initial settings are used")
            .arg(file);
    case SettingsStore::OpenResult::Loaded:
    case SettingsStore::OpenResult::Missing:
        break;
    }
    return std::nullopt;
}

QStringList Monitor::settingsNotices() const
{
    QStringList notices;
    if (const std::optional<QString> notice = settingsFileNotice())
        notices << *notice;
    // The service only reads its settings: it never says it writes them.
    if (!m_paths.ignoredSettingsFile.isEmpty())
        notices << QStringLiteral("The settings file %1 is not used because its folder cannot be "
                                  "written: the settings are read from %2%3")
                       .arg(m_paths.ignoredSettingsFile,
                            m_settings->readOnly() ? QString() : QStringLiteral("and written to "),
                            m_store->filePath());
    for (const UnreadableNumber& number : m_settings->unreadableNumbers())
        notices << unreadableNumberText(number);
    return notices;
}

void Monitor::writeSettingsNotices()
{
    for (const QString& notice : settingsNotices())
        writeRedLine(notice);
}

void Monitor::writeRedLine(const QString& text)
{
    m_console->addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") + text);
}

void Monitor::start()
{
    writeSettingsNotices();
    // The mobile relay is one of an alarm's actions: a monitor that only reports (a single
    // check) asks the maker's service for nothing.
    if (m_settings->flag(SettingId::Mobile) && m_cycle->alarmActionsEnabled())
        m_mobileId->followMobileSwitch(true);
    m_recorder->start(metricsAddressIn(*m_store));
    m_cycle->start();
}

ModemDialer& Monitor::dialer() const
{
    return m_cycle->dialer();
}
