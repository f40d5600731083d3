// The mail channel without a mail server of its own: the message it builds, the settings file's
// mode once it holds the password, a server that stalls after EHLO, one that drips its greeting,
// and the channel runner's bound.
#include "alarm/AlarmChannels.h"
#include "alarm/MailChannel.h"
#include "alarm/MailMessage.h"
#include "base/Error.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"

#include "net/RawTcpServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

// The date carries a +01:00 offset (3600 seconds), there are two recipients, and the body mixes a
// bare LF with a CR LF, so the tests can check the header date form and the line-ending rewrite.
MailMessage sampleMessage()
{
    MailMessage message;
    message.from = u"Monitor <monitor@example.test>"_s;
    message.to = {u"a@example.test"_s, u"b@example.test"_s};
    message.subject = u"Tocsinel: Ping ALARM! (room-1)"_s;
    message.body = u"line one\nline two\r\nline three"_s;
    message.date = QDateTime(QDate(2025, 1, 14), QTime(9, 5, 0), QTimeZone(3600));
    message.hostName = u"room-1"_s;
    return message;
}

} // namespace

TEST(MailMessageTest, HeaderAndBodyInTheWireForm)
{
    const QByteArray bytes = sampleMessage().toBytes();
    const qsizetype split = bytes.indexOf("\r\n\r\n");
    ASSERT_GT(split, 0);
    // Taking split + 2 keeps the CR LF of the last header line, so every header line, the last
    // included, can be matched with its CR LF on both sides.
    const QByteArray head = bytes.left(split + 2);
    EXPECT_TRUE(head.startsWith("Date: Tue, 14 Jan 2025 09:05:00 +0100\r\n")) << head.constData();
    EXPECT_TRUE(head.contains("\r\nFrom: Monitor <monitor@example.test>\r\n"));
    // Two recipients give a folded To header: the second address sits on a continuation line that
    // starts with a space.
    EXPECT_TRUE(head.contains("\r\nTo: a@example.test,\r\n b@example.test\r\n"));
    EXPECT_TRUE(head.contains("\r\nSubject: Tocsinel: Ping ALARM! (room-1)\r\n"));
    EXPECT_TRUE(head.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\n"));
    const qsizetype id = head.indexOf("\r\nMessage-ID: <");
    ASSERT_GE(id, 0);
    // mid(id) begins at the CR LF before Message-ID, so splitting at CR gives an empty first
    // element and then the Message-ID line (with its leading LF); only its ending, the host name
    // from hostName, is checked.
    EXPECT_TRUE(head.mid(id).split('\r').at(1).endsWith("@room-1>"));
    // Every line ends with CR LF: no bare LF anywhere.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    // Both the bare LF and the CR LF in the body come out as CR LF, and a final CR LF is added
    // although the body had none.
    EXPECT_TRUE(bytes.endsWith("\r\n\r\nline one\r\nline two\r\nline three\r\n"));
    // Two messages never share an ID.
    const auto idOf = [](const QByteArray& b) {
        // Takes the Message-ID header from its name up to the CR; both messages have the same date
        // and host, so the IDs must differ for some other reason.
        const qsizetype at = b.indexOf("Message-ID: ");
        return b.mid(at, b.indexOf('\r', at) - at);
    };
    EXPECT_NE(idOf(bytes), idOf(sampleMessage().toBytes()));
}

TEST(MailMessageTest, NonAsciiSubjectIsEncodedAndBodyStaysUtf8)
{
    MailMessage message = sampleMessage();
    // Forty copies of a two-byte character make the encoded subject too long for one line, so it
    // has to be folded over several lines.
    message.subject = u"Tocsinel: Ping ALARM! (Sunucu-Odası-Üç)"_s + QString(40, u'ş');
    message.body = u"Sıcaklık 31 °C"_s;
    const QByteArray bytes = message.toBytes();
    const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n") + 2);
    const qsizetype at = head.indexOf("Subject: ");
    // The subject reaches up to the CR LF before Message-ID, so this relies on Message-ID
    // following Subject; each line still ends with its CR when it is split at LF, and the 78-byte
    // limit counts that CR.
    const QByteArray subject = head.mid(at, head.indexOf("\r\nMessage-ID") - at);
    for (const QByteArray& line : subject.split('\n')) {
        EXPECT_LE(line.size(), 78) << line.constData();
        for (char c : line)
            EXPECT_TRUE(uchar(c) < 0x80) << "raw byte in the subject";
    }
    // Decoding the words gives the subject back.
    QByteArray decoded;
    // mid(9) drops "Subject: "; after trimming the fold's space and CR, each line must be one
    // encoded word, whose base64 lies between the 10-byte prefix "=?UTF-8?B?" and the 2-byte
    // suffix "?=".
    for (QByteArray word : subject.mid(9).split('\n')) {
        word = word.trimmed();
        ASSERT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
        decoded += QByteArray::fromBase64(word.mid(10, word.size() - 12));
    }
    EXPECT_EQ(QString::fromUtf8(decoded), message.subject);
    // The body is not encoded: it is raw UTF-8 followed by CR LF.
    EXPECT_TRUE(bytes.endsWith(u"Sıcaklık 31 °C"_s.toUtf8() + "\r\n"));
}

TEST(MailMessageTest, LineBreaksFromSettingsNeverMakeHeaders)
{
    const struct
    {
        const char* what;
        void (*spoil)(MailMessage&);
    } cases[] = {
        {"sender", [](MailMessage& m) { m.from = u"a@b.test\r\nBcc: evil@x.test"_s; }},
        {"recipient", [](MailMessage& m) { m.to = {u"a@b.test\nBcc: evil@x.test"_s}; }},
        {"subject", [](MailMessage& m) { m.subject = u"x\rBcc: evil@x.test"_s; }},
    };
    // Each case puts a CR, an LF or a CR LF into a field that becomes a header; toBytes must throw
    // rather than write a line that would start a new header.
    for (const auto& c : cases) {
        MailMessage message = sampleMessage();
        c.spoil(message);
        EXPECT_THROW(message.toBytes(), Error) << c.what;
    }
    // Envelope addresses get the same refusal for a line break and for blank text; a display-name
    // form keeps only its bracketed part, and a bare address gets brackets added.
    EXPECT_THROW(envelopeAddress(u"a@b.test\r\nRCPT TO:<x@y>"_s), Error);
    EXPECT_THROW(envelopeAddress(u"  "_s), Error);
    EXPECT_EQ(envelopeAddress(u" Name <a@b.test> "_s), "<a@b.test>");
    EXPECT_EQ(envelopeAddress(u"a@b.test"_s), "<a@b.test>");
    // Spaces are trimmed and the empty items between or after semicolons are dropped.
    EXPECT_EQ(splitMailAddresses(u" a@b.test ;; c@d.test;"_s),
              QStringList({u"a@b.test"_s, u"c@d.test"_s}));
}

TEST(MailSettingsFileTest, PasswordMakesTheFileOwnerOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(u"settings.ini"_s);
    SettingsStore store;
    store.open(file);
    MonitorSettings settings(store);
    settings.setText(SettingId::MailServer, u"smtps://127.0.0.1:1"_s);
    ::chmod(QFile::encodeName(file).constData(), 0644);
    settings.setText(SettingId::MailUser, u"alice"_s);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u) << "no password yet: the mode is kept";
    settings.setText(SettingId::MailPassword, u"s3cret"_s);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A later write of another key keeps it private.
    ::chmod(QFile::encodeName(file).constData(), 0644);
    settings.setText(SettingId::MailTo, u"a@b.test"_s);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(MailChannelTest, ServerThatStallsAfterEhloFailsWithinTheTimeout)
{
    RawTcpServer server(RawTcpServer::mailStallAfterEhlo());
    MailSettings mail;
    mail.server = server.url().replace(u"http://"_s, u"smtp://"_s).chopped(1);
    mail.from = u"monitor@example.test"_s;
    mail.to = u"a@example.test"_s;
    mail.user = u"alice"_s;
    mail.password = u"never-shown-1"_s;
    // The time-out is text in seconds; bound() turns it into the limit that the whole send must
    // stay under.
    mail.timeout = u"1"_s;
    const auto started = std::chrono::steady_clock::now();
    const QString failure = MailChannel::send(mail, u"s"_s, u"b"_s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(failure.startsWith(u"timed out"_s)) << failure.toStdString();
    EXPECT_FALSE(failure.contains(u"never-shown-1"_s));
    EXPECT_LT(took, MailChannel::bound(mail.timeout));
    // Exactly one connection: the failed send does not try again.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(MailChannelTest, ServerThatDripsItsGreetingIsLeftWithinTheBound)
{
    // A greeting that never ends, one byte every 50 ms: bytes keep coming, but the answer as
    // a step takes longer than the time-out.
    std::string greeting;
    // 200 lines of seven bytes make 1400 bytes; at one byte every 50 ms that is 70 seconds of
    // greeting, far past the 1-second time-out.
    for (int line = 0; line < 200; ++line)
        greeting += "220-x\r\n";
    RawTcpServer server(RawTcpServer::dripFeed("220-drip.test\r\n", greeting, 50ms));
    MailSettings mail;
    mail.server = server.url().replace(u"http://"_s, u"smtp://"_s).chopped(1);
    mail.from = u"monitor@example.test"_s;
    mail.to = u"a@example.test"_s;
    mail.timeout = u"1"_s;
    const auto started = std::chrono::steady_clock::now();
    const QString failure = MailChannel::send(mail, u"s"_s, u"b"_s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(failure.toStdString(), "timed out");
    EXPECT_LT(took, MailChannel::bound(mail.timeout));
}

TEST(MailChannelTest, UnusableSettingsAreSaidWithoutTraffic)
{
    MailSettings mail;
    mail.server = u"http://127.0.0.1:1"_s;
    mail.from = u"a@b.test"_s;
    mail.to = u"c@d.test"_s;
    mail.timeout = u"1"_s;
    EXPECT_TRUE(MailChannel::send(mail, u"s"_s, u"b"_s).contains(u"smtp://"_s));
    mail.server = u"smtp://127.0.0.1:1"_s;
    mail.timeout = u"soon"_s;
    EXPECT_TRUE(MailChannel::send(mail, u"s"_s, u"b"_s).startsWith(u"invalid time-out"_s));
    mail.timeout = u"1"_s;
    mail.to = u" ; "_s;
    EXPECT_FALSE(mail.enabled());
    EXPECT_EQ(MailChannel::send(mail, u"s"_s, u"b"_s), u"no recipient set"_s);
}

TEST(AlarmChannelsTest, WaitEndsAtTheSlowestBoundAndChannelsRunTogether)
{
    // The stop flag is shared by the channels and every sleeper; the sleepers test it every 10 ms,
    // so setting it lets joinAll end the one left running.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    AlarmChannels channels(stop);
    std::atomic<int> done{0};
    // Makes a task that waits for "time" or until stop is set, then counts itself in done; done is
    // taken by reference and stop by a copy of the shared pointer.
    const auto sleeper = [&](std::chrono::milliseconds time) {
        return [&done, stop, time] {
            const auto until = std::chrono::steady_clock::now() + time;
            while (!*stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            ++done;
        };
    };
    // Two quick channels that each take 300 ms finish together, well before their bounds.
    auto started = std::chrono::steady_clock::now();
    // run gives 0 here, where both channels end in time, and 1 below, where one is left running.
    EXPECT_EQ(channels.run({{u"a"_s, 5s, sleeper(300ms)}, {u"b"_s, 5s, sleeper(300ms)}}), 0);
    // Both channels run at once, and the 4-second limit stays under the 5-second bounds, so run
    // returned when they finished instead of waiting out their bounds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(done, 2);
    // One that overruns its bound is left running: the wait ends at the longest bound.
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(channels.run({{u"endless"_s, 500ms, sleeper(60s)}, {u"quick"_s, 1s, sleeper(0ms)}}),
              1);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The quick channel ends at once and the endless one overruns its 500 ms bound, yet the wait
    // lasts at least 1 second, the longest bound of the two.
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 20s);
    *stop = true;
    channels.joinAll();
    // Four: the two from the first run, the quick one, and the endless one once stop releases it.
    EXPECT_EQ(done, 4);
}
