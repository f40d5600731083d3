/*
 * Reads the mail fields into MailSettings and sends one message through MailTransfer. send checks
 * the server, the recipients, the time-out text and the sender first, returning the reason as
 * text. It then builds a MailMessage, derives the envelope sender and recipients, and hands the
 * bytes to the transfer along with the login and CA file. An Error thrown while building or
 * sending becomes the returned reason; an empty text means the server took the message.
 */
#include "alarm/MailChannel.h"

#include "alarm/MailMessage.h"
#include "base/Error.h"
#include "base/TextValues.h"
#include "net/MailTransfer.h"
#include "settings/MonitorSettings.h"

#include <QSysInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ProductName = QStringLiteral(TOCSINEL_PRODUCT_NAME_TEXT);

std::chrono::milliseconds timeoutOf(const QString& text)
{
    // As every web request: 0 or below counts as 1 second.
    return std::chrono::seconds(std::max(integerFromText(text).value_or(1), 1));
}

} // namespace

MailSettings MailSettings::read(const MonitorSettings& settings)
{
    MailSettings mail;
    mail.server = settings.text(SettingId::MailServer);
    mail.from = settings.text(SettingId::MailFrom);
    mail.to = settings.text(SettingId::MailTo);
    mail.user = settings.text(SettingId::MailUser);
    mail.password = settings.text(SettingId::MailPassword);
    mail.timeout = settings.text(SettingId::Timeout);
    // Only the CA file path is trimmed here; the other fields keep the text as typed.
    mail.caFile = settings.text(SettingId::MailCaFile).trimmed();
    return mail;
}

bool MailSettings::enabled() const
{
    return !server.trimmed().isEmpty() && !splitMailAddresses(to).isEmpty();
}

namespace MailChannel {

QString hostName()
{
    const QString name = replaceControlCharacters(QSysInfo::machineHostName());
    // Control characters are replaced because the name goes into subjects and the Message-ID; an
    // empty result falls back to localhost.
    return name.isEmpty() ? u"localhost"_s : name;
}

QString alarmSubject(bool airConditioner)
{
    return ProductName + (airConditioner ? u": Air Conditioner ALARM!"_s : u": Ping ALARM!"_s) +
           u" ("_s + hostName() + u")"_s;
}

std::chrono::milliseconds bound(const QString& timeoutText)
{
    return MailTransfer::overallLimit(timeoutOf(timeoutText));
}

QString send(const MailSettings& settings, const QString& subject, const QString& body)
{
    if (settings.server.trimmed().isEmpty())
        return u"no mail server set"_s;
    const QStringList to = splitMailAddresses(settings.to);
    if (to.isEmpty())
        return u"no recipient set"_s;
    // send refuses an unparsable time-out itself, even though timeoutOf would fall back to 1
    // second.
    if (!integerFromText(settings.timeout))
        return u"invalid time-out setting \"%1\""_s.arg(settings.timeout);
    try {
        MailMessage message;
        message.from = settings.from.trimmed();
        message.to = to;
        message.subject = subject;
        message.body = body;
        message.date = QDateTime::currentDateTime();
        message.hostName = hostName();
        // The sender is checked after trimming, so a "Mail From" of blanks only is refused.
        if (message.from.isEmpty())
            return u"no sender address set"_s;
        QByteArrayList recipients;
        // envelopeAddress throws Error for an unusable address, and the catch below turns that
        // into the returned reason.
        for (const QString& address : to)
            recipients.append(envelopeAddress(address));
        const QByteArray sender = envelopeAddress(message.from);
        const QByteArray bytes = message.toBytes();
        MailTransfer transfer(settings.server, timeoutOf(settings.timeout));
        transfer.setLogin(settings.user, settings.password);
        transfer.setCaFile(settings.caFile);
        transfer.send(sender, recipients, bytes);
    } catch (const Error& error) {
        return replaceControlCharacters(error.message());
    }
    return QString();
}

QString sendTest(const MailSettings& settings)
{
    const QString host = hostName();
    return send(settings, ProductName + u": Test message ("_s + host + u")"_s,
                u"This is a test message from %1 on %2. Alarm mail reaches you this way."_s.arg(
                    ProductName, host));
}

} // namespace MailChannel
