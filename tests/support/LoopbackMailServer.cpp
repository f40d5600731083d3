/*
 * Runs a real Exim daemon on a free loopback port as the program's mail peer, with its spool, log,
 * mailbox and configuration in a temporary folder. The constructor checks that Exim can run,
 * writes the configuration, starts the daemon in the foreground and polls until the port accepts
 * connections. Any failure along the way stores a reason in m_failure and stops there. Delivered
 * mail is read straight from the Maildir. The destructor terminates the process and kills it if it
 * does not end.
 */
#include "support/LoopbackMailServer.h"

#include "support/FreePort.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString dataFile(const char* name)
{
    return QString::fromUtf8(TOCSINEL_TEST_TLS_DATA) + u'/' + QString::fromUtf8(name);
}

QString eximProgram()
{
    QString found = QStandardPaths::findExecutable(u"exim4"_s);
    // Falls back to /usr/sbin and /usr/bin when PATH has no exim4.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(u"exim4"_s, {u"/usr/sbin"_s, u"/usr/bin"_s});
    return found;
}

// The user Exim gives up root for (Debian's, or the name other builds use).
const passwd* eximUser()
{
    const passwd* user = ::getpwnam("Debian-exim");
    return user ? user : ::getpwnam("exim");
}

// A connect that succeeds means something listens on the port. The socket is closed at once,
// without speaking SMTP.
bool acceptsConnections(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

LoopbackMailServer::LoopbackMailServer(Encryption encryption, std::chrono::seconds answerPause)
{
    m_failure = unavailableReason();
    if (!m_failure.isEmpty())
        return;
    if (!m_dir.isValid()) {
        m_failure = u"no temporary folder"_s;
        return;
    }
    m_port = freeLoopbackPort();
    if (m_port == 0 || !writeConfiguration(encryption, answerPause))
        return;
    // Merged channels put Exim's error output into readAll(), which the failure messages quote.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // In the foreground, so that the process ends with this object.
    m_process.start(eximProgram(), {u"-C"_s, m_dir.filePath(u"exim.conf"_s), u"-bdf"_s, u"-oX"_s,
                                    QString::number(m_port)});
    // waitForStarted only means that the program was launched; whether it listens is checked next.
    if (!m_process.waitForStarted(30000)) {
        m_failure = u"exim4 did not start: "_s + m_process.errorString();
        return;
    }
    // The result is not needed here, because a failure is already recorded in m_failure.
    waitUntilListening();
}

LoopbackMailServer::~LoopbackMailServer()
{
    // There is nothing to stop when the daemon never started or has already ended.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate() asks Exim to shut down; kill() follows only if it has not ended within 10 s.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString LoopbackMailServer::unavailableReason()
{
    // Exim is started as root because the configuration makes it switch to its own user.
    if (::geteuid() != 0)
        return u"the mail server tests start Exim as root; run them as root"_s;
    // Both the program and its user are needed, since the configuration names the user and hands
    // it the folders.
    if (eximProgram().isEmpty() || !eximUser())
        return u"Exim is not installed (exim4-daemon-light, scripts/setup.sh test)"_s;
    return {};
}

QString LoopbackMailServer::authorityFile()
{
    return dataFile("test-ca.pem");
}

QString LoopbackMailServer::url() const
{
    return u"smtp://127.0.0.1:%1"_s.arg(m_port);
}

bool LoopbackMailServer::writeConfiguration(Encryption encryption, std::chrono::seconds answerPause)
{
    const passwd* exim = eximUser();
    const QString root = m_dir.path();
    // Exim gives up root for its own user when it takes and delivers a message: that user
    // must reach the folder, write the spool, log and mailbox and read the key.
    if (!QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther)) {
        m_failure = u"cannot open the server's folder to Exim"_s;
        return false;
    }
    for (const QString& folder : {u"spool"_s, u"log"_s, u"Maildir"_s}) {
        const QString path = m_dir.filePath(folder);
        // Each working folder is handed to Exim's user, so that user can still write there after
        // dropping root.
        if (!QDir().mkpath(path) ||
            ::chown(QFile::encodeName(path).constData(), exim->pw_uid, exim->pw_gid) != 0) {
            m_failure = u"cannot make the server's folder "_s + folder;
            return false;
        }
    }
    const QString key = m_dir.filePath(u"server-key.pem"_s);
    // The key is copied into the folder and given to Exim's user, who then owns this copy.
    if (!QFile::copy(dataFile("server-key.pem"), key) ||
        ::chown(QFile::encodeName(key).constData(), exim->pw_uid, exim->pw_gid) != 0) {
        m_failure = u"cannot hand the server's key to Exim"_s;
        return false;
    }

    const bool tls = encryption == Encryption::StartTls;
    // Logging in is offered only on an encrypted connection (unless there is no encryption at
    // all); mail is taken only from a client that logged in, and only for the inbox.
    const QString advertise = tls ? u"${if def:tls_in_cipher}"_s : u"true"_s;
    // If no group entry exists for the gid, the configuration names the group by number.
    const group* eximGroup = ::getgrgid(exim->pw_gid);
    // QString::arg with several arguments fills %1 to %11 in argument order. %1 and %2 are Exim's
    // user and group, %3 the folder, and %4 offers TLS to every host or to none. %5 and %6 are the
    // certificate and key, %7 the only accepted recipient, %8 when logins are advertised, %9 and
    // %10 the credentials. %11 is the pause in seconds, so 2 s gives "delay = 2s". %slog is Exim's
    // own marker and arg() leaves it alone. PLAIN carries the user and password in its second and
    // third fields, LOGIN in its two prompts.
    const QString text =
        u"primary_hostname = localhost\n"
        "qualify_domain = localhost\n"
        "exim_user = %1\n"
        "exim_group = %2\n"
        "spool_directory = %3/spool\n"
        "log_file_path = %3/log/%slog\n"
        "log_selector = +received_recipients +smtp_connection\n"
        "keep_environment =\n"
        "local_interfaces = <; 127.0.0.1\n"
        "host_lookup =\n"
        "rfc1413_hosts =\n"
        "queue_only = false\n"
        "smtp_accept_max = 20\n"
        "timeout_frozen_after = 1m\n"
        "tls_advertise_hosts = %4\n"
        "tls_certificate = %5\n"
        "tls_privatekey = %6\n"
        "acl_smtp_connect = pause\n"
        "acl_smtp_helo = pause\n"
        "acl_smtp_mail = check_sender\n"
        "acl_smtp_rcpt = check_recipient\n"
        "\n"
        "begin acl\n"
        "pause:\n"
        "  accept delay = %11s\n"
        "check_sender:\n"
        "  deny !authenticated = *\n"
        "       message = authentication required\n"
        "  accept\n"
        "check_recipient:\n"
        "  deny recipients = slow@localhost\n"
        "       delay = 60s\n"
        "       message = too slow\n"
        "  accept recipients = %7\n"
        "  deny message = mailbox refused\n"
        "\n"
        "begin routers\n"
        "inbox:\n"
        "  driver = accept\n"
        "  local_parts = inbox\n"
        "  domains = localhost\n"
        "  transport = to_inbox\n"
        "\n"
        "begin transports\n"
        "to_inbox:\n"
        "  driver = appendfile\n"
        "  directory = %3/Maildir\n"
        "  maildir_format\n"
        "  user = %1\n"
        "  group = %2\n"
        "  mode = 0644\n"
        "\n"
        "begin authenticators\n"
        "plain:\n"
        "  driver = plaintext\n"
        "  public_name = PLAIN\n"
        "  server_advertise_condition = %8\n"
        "  server_prompts = :\n"
        "  server_condition = ${if and {{eq{$auth2}{%9}}{eq{$auth3}{%10}}}}\n"
        "  server_set_id = $auth2\n"
        "login:\n"
        "  driver = plaintext\n"
        "  public_name = LOGIN\n"
        "  server_advertise_condition = %8\n"
        "  server_prompts = <| Username: | Password:\n"
        "  server_condition = ${if and {{eq{$auth1}{%9}}{eq{$auth2}{%10}}}}\n"
        "  server_set_id = $auth1\n"_s.arg(
            QString::fromUtf8(exim->pw_name),
            eximGroup ? QString::fromUtf8(eximGroup->gr_name) : QString::number(exim->pw_gid), root,
            tls ? u"*"_s : QString(), dataFile("server-cert.pem"), key, inboxAddress(), advertise,
            user(), password(), QString::number(answerPause.count()));
    QFile file(m_dir.filePath(u"exim.conf"_s));
    // flush() writes the text out before Exim reads the file; the file closes when it goes out of
    // scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.flush()) {
        m_failure = u"cannot write the Exim configuration"_s;
        return false;
    }
    return true;
}

bool LoopbackMailServer::waitUntilListening()
{
    // Exim gets up to one minute to open its port.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        // A daemon that exits while starting is reported at once with its output and main log,
        // instead of waiting out the minute.
        if (m_process.state() == QProcess::NotRunning) {
            m_process.waitForFinished(0);
            m_failure = u"exim4 ended: "_s + QString::fromUtf8(m_process.readAll()) + log();
            return false;
        }
        if (acceptsConnections(m_port))
            return true;
        QThread::msleep(50);
    }
    m_failure = u"exim4 does not listen on port %1: "_s.arg(m_port) +
                QString::fromUtf8(m_process.readAll()) + log();
    return false;
}

QByteArrayList LoopbackMailServer::messages() const
{
    // A delivery lands in tmp/ and is renamed into new/ whole.
    QDir folder(m_dir.filePath(u"Maildir/new"_s));
    QFileInfoList files = folder.entryInfoList(QDir::Files);
    // Sorts by modification time, with the file name deciding ties, so messages with the same
    // timestamp still come back in a fixed order.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() == b.lastModified() ? a.fileName() < b.fileName()
                                                    : a.lastModified() < b.lastModified();
    });
    QByteArrayList found;
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        // A file that cannot be opened is skipped.
        if (file.open(QIODevice::ReadOnly))
            found.append(file.readAll());
    }
    return found;
}

QByteArrayList LoopbackMailServer::waitForMessages(int count, std::chrono::milliseconds limit) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    QByteArrayList found = messages();
    // Polls every 50 ms until at least "count" messages are there or "limit" passes. It returns
    // what it has either way, so the caller must check the size.
    while (found.size() < count && std::chrono::steady_clock::now() < until) {
        QThread::msleep(50);
        found = messages();
    }
    return found;
}

QString LoopbackMailServer::log() const
{
    // Exim's log_file_path turns "%slog" into "mainlog" for the main log.
    QFile file(m_dir.filePath(u"log/mainlog"_s));
    // Empty when Exim has not written a log yet.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
