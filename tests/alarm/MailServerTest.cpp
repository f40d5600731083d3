// The mail channel against a real mail server (Exim) started by the test on loopback: STARTTLS
// with the test's own certificate authority, a login, delivery into a mailbox the test reads;
// a server that pauses before each answer, one silent at RCPT, and each way the server can refuse:
// a wrong password, a refused recipient, a certificate the client does not trust, a server that
// offers no STARTTLS.
#include "support/DeliveredMail.h"
#include "support/LoopbackMailServer.h"
#include "support/QtPrinters.h"

#include "alarm/MailChannel.h"

#include <QRegularExpression>

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class MailServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString reason = LoopbackMailServer::unavailableReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    // The settings of a client that may send to "server".
    static MailSettings settingsFor(const LoopbackMailServer& server)
    {
        MailSettings mail;
        mail.server = server.url();
        mail.from = u"Server Room <monitor@example.test>"_s;
        mail.to = LoopbackMailServer::inboxAddress();
        mail.user = LoopbackMailServer::user();
        mail.password = LoopbackMailServer::password();
        mail.timeout = u"5"_s;
        mail.caFile = LoopbackMailServer::authorityFile();
        return mail;
    }
};

TEST_F(MailServerTest, DeliveredOverStartTlsWithLogin)
{
    LoopbackMailServer server;
    ASSERT_EQ(server.failure(), QString());
    const MailSettings mail = settingsFor(server);
    const QString subject = u"Tocsinel: Air Conditioner ALARM! (Sunucu-Odas\u0131)"_s;
    const QString body = u"> 14.01.2025 09:05:00\n> Air Conditioner ALARM!\n"
                         "> 127.0.0.1 31.5 \u00B0C\n.\n.. a line of dots stays\n"_s;
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(MailChannel::send(mail, subject, body), QString()) << server.log().toStdString();

    const QByteArrayList messages = server.waitForMessages(1, 60s);
    ASSERT_EQ(messages.size(), 1) << server.log().toStdString();
    const DeliveredMail message(messages[0]);
    EXPECT_EQ(message.values("Subject"), QStringList{subject});
    EXPECT_EQ(message.values("From"), QStringList{mail.from});
    EXPECT_EQ(message.values("To"), QStringList{mail.to});
    // The client's own Date and Message-ID, one each (the server adds its own only when they
    // are missing).
    const QStringList dates = message.values("Date");
    ASSERT_EQ(dates.size(), 1);
    const QDateTime date = QDateTime::fromString(dates[0], Qt::RFC2822Date);
    ASSERT_TRUE(date.isValid()) << dates[0].toStdString();
    EXPECT_LE(std::abs(date.secsTo(sent)), 300) << dates[0].toStdString();
    const QStringList ids = message.values("Message-ID");
    ASSERT_EQ(ids.size(), 1);
    const QRegularExpression idForm(u"^<[!-;=?-~]+@"_s +
                                    QRegularExpression::escape(MailChannel::hostName()) + u">$"_s);
    EXPECT_TRUE(idForm.match(ids[0]).hasMatch()) << ids[0].toStdString();
    EXPECT_EQ(message.value("Content-Type"), u"text/plain; charset=UTF-8"_s);
    // The body as the console had it, byte for byte in UTF-8 (the dots unstuffed again).
    EXPECT_EQ(message.body(), body.toUtf8());

    // Encrypted and logged in: "esmtpsa" is ESMTP with TLS and authentication.
    EXPECT_THAT(message.value("Received").toStdString(), HasSubstr("with esmtpsa"));
    EXPECT_THAT(server.log().toStdString(), HasSubstr("P=esmtpsa X=TLS"));
    EXPECT_THAT(server.log().toStdString(), HasSubstr(":alice "));
}

TEST_F(MailServerTest, PauseBeforeEachAnswerWithinTheTimeoutStillDelivers)
{
    // A second before the greeting and before each EHLO's answer: every step within the
    // 2-second time-out, the steps up to the login together well beyond it.
    LoopbackMailServer server(LoopbackMailServer::Encryption::StartTls, 1s);
    ASSERT_EQ(server.failure(), QString());
    MailSettings mail = settingsFor(server);
    mail.timeout = u"2"_s;
    EXPECT_EQ(MailChannel::send(mail, u"s"_s, u"b"_s).toStdString(), "")
        << server.log().toStdString();
    EXPECT_EQ(server.waitForMessages(1, 60s).size(), 1);
}

TEST_F(MailServerTest, ServerSilentAtRecipientIsLeftWithinTheBound)
{
    LoopbackMailServer server;
    ASSERT_EQ(server.failure(), QString());
    MailSettings mail = settingsFor(server);
    mail.to = LoopbackMailServer::slowAddress();
    mail.timeout = u"1"_s;
    const auto started = std::chrono::steady_clock::now();
    const QString failure = MailChannel::send(mail, u"s"_s, u"b"_s);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(failure.toStdString(), "timed out");
    // Leaving the connection does not wait for the server either.
    EXPECT_LT(took, MailChannel::bound(mail.timeout));
}

TEST_F(MailServerTest, RefusalsAreSaidAndNothingIsDelivered)
{
    LoopbackMailServer server;
    ASSERT_EQ(server.failure(), QString());
    const struct
    {
        const char* what;
        void (*change)(MailSettings&);
        QString reason;
    } cases[] = {
        {"wrong password", [](MailSettings& m) { m.password = u"not-the-password"_s; },
         u"login refused"_s},
        // One refused recipient fails the whole message: the others do not get it either.
        {"refused recipient",
         [](MailSettings& m) { m.to += u"; "_s + LoopbackMailServer::refusedAddress(); },
         u"recipient refused"_s},
        {"untrusted certificate", [](MailSettings& m) { m.caFile.clear(); }, u"TLS failure"_s},
        {"no login", [](MailSettings& m) { m.user.clear(); }, u"sender refused"_s},
    };
    for (const auto& c : cases) {
        MailSettings mail = settingsFor(server);
        c.change(mail);
        const QString failure = MailChannel::send(mail, u"Tocsinel: Ping ALARM!"_s, u"body"_s);
        EXPECT_TRUE(failure.startsWith(c.reason)) << c.what << ": " << failure.toStdString();
        EXPECT_FALSE(failure.contains(LoopbackMailServer::password())) << c.what;
        EXPECT_FALSE(failure.contains(u'\n')) << c.what;
    }
    // The server took nothing: "<=" is its line for a message taken.
    EXPECT_THAT(server.log().toStdString(), Not(HasSubstr(" <= ")));
    EXPECT_THAT(server.log().toStdString(), HasSubstr("authenticator failed"));
    EXPECT_THAT(server.log().toStdString(), HasSubstr("rejected RCPT <refused@localhost>"));
    // The right settings still go through afterwards.
    EXPECT_EQ(MailChannel::send(settingsFor(server), u"s"_s, u"b"_s), QString());
    EXPECT_EQ(server.waitForMessages(1, 60s).size(), 1);
}

TEST_F(MailServerTest, NeverSendsInTheClearToAServerWithoutStartTls)
{
    LoopbackMailServer server(LoopbackMailServer::Encryption::None);
    ASSERT_EQ(server.failure(), QString());
    const QString failure =
        MailChannel::send(settingsFor(server), u"Tocsinel: Ping ALARM!"_s, u"body"_s);
    EXPECT_TRUE(failure.startsWith(u"the server offers no STARTTLS"_s)) << failure.toStdString();
    // Neither the login nor the message went over the plain connection.
    EXPECT_THAT(server.log().toStdString(), Not(HasSubstr("authenticator")));
    EXPECT_THAT(server.log().toStdString(), Not(HasSubstr(" <= ")));
    EXPECT_TRUE(server.messages().isEmpty());
}

} // namespace
