#include "monitor/AirConditionerCheck.h"

#include "alarm/AlarmDispatch.h"
#include "base/TextValues.h"
#include "base/UiBridge.h"
#include "console/ConsoleSnapshots.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "monitor/SnmpUnit.h"
#include "monitor/UnitPage.h"
#include "net/PageFileWarning.h"
#include "net/WebRequests.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingValues.h"
#include "snmp/SnmpSensorLine.h"

#include <QFile>

namespace {

const QString ConnectionError = connectionErrorText();
const QString EmptyResponse = QStringLiteral("Empty Response!");

} // namespace

AirConditionerCheck::AirConditionerCheck(CheckContext context)
    : m_ctx(std::move(context)), m_pageFile(m_ctx.dataFolder + QStringLiteral("temp.txt"))
{
}

void AirConditionerCheck::run()
{
    checkUnits();
}

void AirConditionerCheck::checkUnits()
{
    m_ctx.ui.call([&] { m_ctx.cycle.startCycle(); });
    m_lastTemperature = 0;
    m_problemSeen = m_overTemperature = m_goodReading = false;

    auto units = [&] {
        return m_ctx.ui.call([&] { return m_ctx.settings.lines(SettingId::AcDevices); });
    };
    const bool listBlank = UnitPage::isBlank(units().join(QStringLiteral("\r\n")));
    bool armed = false;
    if (!listBlank) {
        // The list is read again before each line, so the pass follows it as it is then.
        for (qsizetype i = 0;; ++i) {
            const QStringList lines = units();
            if (i >= lines.size())
                break;
            if (!UnitPage::isBlank(lines[i]))
                readUnit(lines[i]);
        }
        const bool singleRoom =
            m_ctx.ui.call([&] { return m_ctx.settings.flag(SettingId::SingleRoom); });
        if ((!singleRoom && m_problemSeen) || (singleRoom && !m_goodReading)) {
            m_ctx.ui.call([&] { Q_EMIT m_ctx.cycle.alarmRaised(AlarmKind::AirConditioner); });
            armed = m_ctx.alarm.dispatchAlarm(AlarmKind::AirConditioner, m_overTemperature);
        }
    }
    m_ctx.ui.call([&] {
        m_ctx.cycle.snapshots().takeSnapshot();
        m_ctx.cycle.airConditionerCheckDone(armed);
    });
}

void AirConditionerCheck::readUnit(const QString& unit)
{
    const QString retryText = m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::Retry); });
    // A retry text that is not a whole number allows one attempt.
    const int attempts = std::max(1, integerFromText(retryText).value_or(1));
    // The list line is shown, recorded and printed as the name of the unit: without its
    // secrets (an SNMP community), and without a control character that could reach a
    // terminal.
    const QString name = replaceControlCharacters(shownUnitLine(unit));
    if (isSnmpLine(unit)) {
        readSnmpSensor(name, unit, attempts);
        return;
    }
    const QString url = QStringLiteral("http://") + unit + QStringLiteral("/");
    readStatus(
        name, [&] { return pageStatus(url); }, attempts);
    readTemperature(
        name, [&] { return pageTemperature(url); }, attempts);
}

void AirConditionerCheck::readSnmpSensor(const QString& name, const QString& line, int attempts)
{
    const SnmpLineParse parsed = parseSnmpLine(line);
    if (!parsed.sensor) {
        // No attempt can mend the line: one failed reading that says what is wrong with it.
        readTemperature(
            name,
            [&] {
                return TemperatureAttempt{std::nullopt, parsed.problem};
            },
            1);
        return;
    }
    const SnmpSensorLine& sensor = *parsed.sensor;
    // Named apart rather than as a structured binding, which lambdas below may not capture
    // under every compiler this code is built with.
    const auto settingsRead = m_ctx.ui.call([&] {
        const MonitorSettings& s = m_ctx.settings;
        return std::make_pair(SnmpCredentials{s.text(SettingId::SnmpUser),
                                              s.text(SettingId::SnmpAuthProtocol),
                                              s.text(SettingId::SnmpAuthPassword),
                                              s.text(SettingId::SnmpPrivacyProtocol),
                                              s.text(SettingId::SnmpPrivacyPassword)},
                              s.text(SettingId::Timeout));
    });
    const SnmpCredentials& credentials = settingsRead.first;
    const QString& timeoutText = settingsRead.second;
    // The connection time-out is each exchange's time-out; a text that is not a whole number
    // fails every attempt before any traffic, as it fails a page download.
    std::optional<std::chrono::milliseconds> timeout;
    try {
        timeout = requestTimeout(timeoutText);
    } catch (const WebRequestError&) {
    }
    if (!sensor.statusOid.isEmpty())
        readStatus(
            name,
            [&] {
                return timeout ? SnmpUnit::readStatus(sensor, credentials, *timeout)
                               : StatusAttempt{false, ConnectionError};
            },
            attempts);
    readTemperature(
        name,
        [&] {
            return timeout ? SnmpUnit::readTemperature(sensor, credentials, *timeout)
                           : TemperatureAttempt{std::nullopt, ConnectionError};
        },
        attempts);
}

StatusAttempt AirConditionerCheck::pageStatus(const QString& url)
{
    const auto lines = fetchPage(url);
    QFile::remove(m_pageFile);
    if (!lines || lines->size() <= 5)
        return {false, ConnectionError};
    const QString tag = UnitPage::tagText(lines->at(5));
    const QString text = tag.isEmpty() ? EmptyResponse : UnitPage::shownText(tag);
    return {true, text};
}

TemperatureAttempt AirConditionerCheck::pageTemperature(const QString& url)
{
    const auto lines = fetchPage(url);
    QFile::remove(m_pageFile);
    if (!lines || lines->size() <= 10)
        return {std::nullopt, ConnectionError};
    // The value comes from the whole tag text; the console shows at most its start.
    const QString tag = UnitPage::tagText(lines->at(10));
    const std::optional<double> value = UnitPage::parseNumber(tag);
    if (!value)
        return {std::nullopt, ConnectionError};
    return {value, UnitPage::shownText(tag)};
}

std::optional<QStringList> AirConditionerCheck::fetchPage(const QString& url)
{
    const QString timeout = m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::Timeout); });
    // The page is written to the page file as always, but read from the bytes this download
    // brought: another copy of the program sharing the data folder may rewrite the file at
    // any moment, and a data folder that cannot be written must not lose a unit that
    // answered. A page above the size cap fails like a lost connection.
    DownloadedPage page;
    try {
        page = downloadPageToFile(url, m_pageFile, timeout, UnitPage::MaxPageBytes);
    } catch (const WebRequestError&) {
        return std::nullopt;
    }
    notePageFile(page.fileFailure);
    return UnitPage::splitLines(page.body);
}

// A page file that cannot be written is one red line when it starts failing, then nothing
// until a write succeeds again (also in a later cycle), not a line at every attempt.
void AirConditionerCheck::notePageFile(const QString& failure)
{
    if (!m_ctx.pageFileWarning.noteWrite(failure))
        return;
    m_ctx.ui.call([&] {
        m_ctx.console.addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") +
                                                             PageFileWarning::message(failure));
    });
}

void AirConditionerCheck::insert(ConsoleColour colour, const QString& text)
{
    m_ctx.ui.call([&] { m_ctx.console.insertConsoleText(colour, text); });
}

void AirConditionerCheck::readStatus(const QString& unit,
                                     const std::function<StatusAttempt()>& attempt, int attempts)
{
    Reading reading;
    for (;;) {
        const StatusAttempt answer = attempt();
        m_ctx.ui.throwIfCancelled();
        reading.text = answer.text;
        if (!answer.read) {
            reading.colour = ConsoleColour::Red;
            m_ctx.ui.sleep(m_ctx.settings.retryWaitMs());
            ++reading.failedAttempts;
        }
        insert(reading.colour, m_ctx.ui.call([] { return consoleStamp(); }) + QStringLiteral("> ") +
                                   unit + QStringLiteral(" Status: ") + reading.text +
                                   QStringLiteral("\r"));
        if (answer.read || reading.failedAttempts >= attempts) {
            const int made = reading.failedAttempts + (answer.read ? 1 : 0);
            m_ctx.ui.call([&] { Q_EMIT m_ctx.cycle.unitStatusRead(unit, reading.text, made); });
            return;
        }
    }
}

double AirConditionerCheck::alarmTemperature()
{
    const QString text =
        m_ctx.ui.call([&] { return m_ctx.settings.text(SettingId::AlarmTemperature); });
    // A text that is not a number counts as 0, as the field's stored value does.
    return UnitPage::parseNumber(text).value_or(0.0);
}

void AirConditionerCheck::readTemperature(const QString& unit,
                                          const std::function<TemperatureAttempt()>& attempt,
                                          int attempts)
{
    Reading reading;
    for (;;) {
        const TemperatureAttempt answer = attempt();
        m_ctx.ui.throwIfCancelled();
        const std::optional<double> value = answer.celsius;
        reading.text = answer.text;
        if (value) {
            m_lastTemperature = *value;
        } else {
            reading.colour = ConsoleColour::Red;
            m_ctx.ui.sleep(m_ctx.settings.retryWaitMs());
            ++reading.failedAttempts;
        }
        if (m_lastTemperature > alarmTemperature())
            reading.colour = ConsoleColour::Red;
        const bool last = value || reading.failedAttempts >= attempts;
        m_ctx.ui.call([&] {
            m_ctx.console.insertConsoleText(reading.colour, consoleStamp() + QStringLiteral("> ") +
                                                                unit +
                                                                QStringLiteral(" Temperature: "));
            m_ctx.console.insertConsoleText(ConsoleColour::White,
                                            reading.text + QStringLiteral("\r"));
            if (last)
                Q_EMIT m_ctx.cycle.unitTemperatureRead(unit, value,
                                                       reading.failedAttempts + (value ? 1 : 0),
                                                       value ? QString() : reading.text);
        });
        // The value is written in white, which is now the reading's colour for later attempts.
        reading.colour = ConsoleColour::White;
        if (last) {
            evaluateUnit(value.has_value());
            return;
        }
    }
}

void AirConditionerCheck::evaluateUnit(bool temperatureRead)
{
    const double alarm = alarmTemperature();
    if (temperatureRead && !(m_lastTemperature > alarm)) {
        m_goodReading = true;
        return;
    }
    m_problemSeen = true;
    if (m_lastTemperature > alarm)
        m_overTemperature = true;
}
