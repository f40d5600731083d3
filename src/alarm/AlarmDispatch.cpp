#include "alarm/AlarmDispatch.h"

#include "alarm/AlarmChannels.h"
#include "alarm/AlarmOutputs.h"
#include "alarm/MailChannel.h"
#include "alarm/MobileId.h"
#include "alarm/ModemDialer.h"
#include "base/TextValues.h"
#include "base/UiBridge.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "net/MakerService.h"
#include "net/WebRequests.h"
#include "platform/InstalledFiles.h"
#include "platform/Shell.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Only an absolute path names a local file to run or open. Anything of the form scheme "://"
// is a web address, and a relative path is never resolved against the working folder
// ("http://host/x.php" is a valid relative path "http:/host/x.php" there): both are posted to.
bool isLocalFile(const QString& script, const QFileInfo& file)
{
    static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return !address.match(script).hasMatch() && QDir::isAbsolutePath(script) && file.exists() &&
           !file.isDir();
}

} // namespace

AlarmDispatch::AlarmDispatch(UiBridge& ui, MonitorSettings& settings, EventConsole& console,
                             AlarmOutputs& outputs, ModemDialer& dialer, MobileId& mobileId,
                             QString programFolder)
    : m_ui(ui), m_settings(settings), m_console(console), m_outputs(outputs), m_dialer(dialer),
      m_mobileId(mobileId), m_programFolder(std::move(programFolder)),
      m_channels(std::make_unique<AlarmChannels>(ui.cancelFlag()))
{
}

AlarmDispatch::~AlarmDispatch() = default;

void AlarmDispatch::stopChannels()
{
    m_channels->joinAll();
}

QString AlarmDispatch::alarmSoundFile() const
{
    return InstalledFiles::dataFile(m_programFolder, QStringLiteral("alarm.wav"));
}

void AlarmDispatch::addLine(bool red, const QString& message)
{
    m_ui.call([&] {
        m_console.addConsoleLine(red ? ConsoleColour::Red : ConsoleColour::Lime,
                                 consoleStamp() + message);
    });
}

bool AlarmDispatch::dispatchAlarm(AlarmKind kind, bool overTemperature)
{
    const QString line = kind == AlarmKind::AirConditioner
                             ? QStringLiteral("> Air Conditioner ALARM!")
                             : QStringLiteral("> Ping ALARM!");
    if (!m_actionsEnabled) {
        addLine(true, line);
        return false;
    }
    const QString sound = alarmSoundFile();
    m_ui.call([&] {
        m_outputs.restoreMainWindow();
        if (m_settings.flag(SettingId::Play) && QFileInfo(sound).isFile())
            m_outputs.playSound(sound);
    });
    addLine(true, line);
    // What the alarm script receives, and so what the channels carry.
    const QString consoleText = m_ui.call([&] { return m_console.consoleText(); });
    callAlarmScript(kind);
    const bool armed = m_ui.call([&] {
        const bool air = kind == AlarmKind::AirConditioner;
        const QStringList list =
            m_settings.lines(air ? SettingId::AcDialNumbers : SettingId::PingDialNumbers);
        bool armed = false;
        if (!trimBlanks(list.join(QStringLiteral("\r\n"))).isEmpty() && (!air || overTemperature)) {
            // Whether dialling is switched on is the dialer's question, at its first tick.
            m_dialer.arm(air ? 1 : 2);
            armed = true;
        }
        // Last, and asynchronous: the notification never holds the check.
        if (m_settings.flag(SettingId::Notify))
            m_outputs.notifyAlarm(line.mid(2), m_failedOf ? m_failedOf(kind) : QStringList());
        return armed;
    });
    runChannels(kind, consoleText);
    return armed;
}

// The channels after the alarm's own steps: all at once, the cycle waiting at most for the
// slowest one's bound. Each reads its settings now, as every field is read at its use.
void AlarmDispatch::runChannels(AlarmKind kind, const QString& consoleText)
{
    const MailSettings mail = m_ui.call([&] { return MailSettings::read(m_settings); });
    QList<AlarmChannels::Channel> channels;
    if (mail.enabled()) {
        const QString subject = MailChannel::alarmSubject(kind == AlarmKind::AirConditioner);
        // A moment beyond the transfer's own limit, so that its failure is told in this cycle.
        channels.append({QStringLiteral("mail"),
                         MailChannel::bound(mail.timeout) + std::chrono::milliseconds(500),
                         [this, mail, subject, consoleText] {
                             const QString failure = MailChannel::send(mail, subject, consoleText);
                             if (!failure.isEmpty())
                                 addLine(true, QStringLiteral("> Mail not sent: ") + failure);
                         }});
    }
    m_channels->run(std::move(channels), [this] { return m_ui.cancelled(); });
    m_ui.throwIfCancelled();
}

void AlarmDispatch::sendMobileRecord(const std::function<void()>& consoleRead)
{
    if (!m_actionsEnabled || m_mobileId.mobileId() <= 0) {
        m_ui.call(consoleRead);
        return;
    }
    const auto [consoleText, timeout] = m_ui.call([&] {
        const QString text = m_console.consoleText();
        consoleRead();
        return std::make_pair(text, m_settings.text(SettingId::Timeout));
    });
    QString answer;
    try {
        answer = postFormHttpsThenHttp(m_mobileId.serviceHost(), AlarmSavePath,
                                       {QStringLiteral("message=") + consoleText}, timeout);
    } catch (const WebRequestError&) {
        // No answer over either scheme counts as an empty answer.
    }
    if (answer != QStringLiteral("OK"))
        addLine(true, QStringLiteral("> HTTP Error ") + replaceControlCharacters(answer));
}

void AlarmDispatch::callAlarmScript(AlarmKind kind)
{
    const QString script = m_ui.call([&] { return m_settings.text(SettingId::AlarmScript); });
    if (trimBlanks(script).isEmpty())
        return;
    const QFileInfo file(script);
    if (isLocalFile(script, file)) {
        // A local file: run it when it is a program, otherwise open it with its application.
        m_ui.call([&] {
            if (file.isExecutable())
                Shell::instance().startProgram(file.absoluteFilePath(), {});
            else
                Shell::instance().openWithDefaultApplication(file.absoluteFilePath());
        });
        return;
    }
    const auto [consoleText, timeout] = m_ui.call([&] {
        return std::make_pair(m_console.consoleText(), m_settings.text(SettingId::Timeout));
    });
    const QStringList form = {QStringLiteral("message=") + consoleText,
                              kind == AlarmKind::AirConditioner ? QStringLiteral("problem=ac")
                                                                : QStringLiteral("problem=ping")};
    try {
        const QString answer = postForm(script, form, timeout);
        m_ui.throwIfCancelled();
        if (answer == QStringLiteral("OK"))
            addLine(false, kind == AlarmKind::AirConditioner
                               ? QStringLiteral("> Script successfully sent.")
                               : QStringLiteral("> Script successfully post."));
        else
            addLine(true, QStringLiteral("> Script post."));
    } catch (const WebRequestError&) {
        addLine(true, QStringLiteral("> Script URL connection error!"));
    }
}
