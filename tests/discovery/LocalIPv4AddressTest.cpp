// The machine's address that decides a sweep's subnet, each case in a child process with a
// host name, hosts file, interfaces and routes of its own (fresh UTS, mount and network
// namespaces), so the test sees neither this machine's name nor its network.

#include "support/NetnsLab.h"

#include "discovery/LocalIPv4Address.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// The child's environment is handed to each ip command as is, so posix_spawnp searches this
// process's PATH for "ip".
extern char** environ;

namespace {

// The hosts files in the cases map exactly this name; the child sets it as its host name, so
// looking up the host name reads the bound hosts file.
const char* const LabHostName = "tocsinel-lab";

// Runs "ip" with the arguments (split at blanks) and waits for it; false when it failed.
bool runIp(const QString& command)
{
    std::vector<std::string> words{"ip"};
    for (const QString& word : command.split(u' '))
        words.push_back(word.toStdString());
    // The argv entries point into the strings held by words, so words must stay alive until the
    // spawn; the trailing nullptr ends the list, as posix_spawnp requires.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Only a normal exit with status 0 counts as success; an ip killed by a signal, or a failed
    // waitpid, gives false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Bind-mounts the file over the path onto; true when the mount succeeded.
bool bindFile(const QString& from, const char* onto)
{
    return ::mount(QFile::encodeName(from).constData(), onto, nullptr, MS_BIND, nullptr) == 0;
}

struct AddressCase
{
    const char* what;
    QString hostsFile;   // the lines of /etc/hosts
    QStringList network; // ip commands that build the interfaces and routes
    // An empty expected stands for "no address", compared as the bare text "address: ".
    QString expected;
};

// Two interfaces up; the second carries the default route.
const QStringList TwoInterfaces{u"link add first0 type veth peer name first0p"_s,
                                u"addr add 198.18.10.1/24 dev first0"_s,
                                u"link set first0 up"_s,
                                u"link set first0p up"_s,
                                u"link add lan0 type veth peer name lan0p"_s,
                                u"addr add 198.18.7.5/24 dev lan0"_s,
                                u"link set lan0 up"_s,
                                u"link set lan0p up"_s,
                                u"route add default via 198.18.7.1 dev lan0"_s};

TEST(localIPv4Address, FromTheHostNameOrElseFromTheInterfaces)
{
    const AddressCase cases[] = {
        {"host name mapped to 127.0.1.1: the default route's interface",
         u"127.0.0.1 localhost\n127.0.1.1 tocsinel-lab\n"_s, TwoInterfaces, u"198.18.7.5"_s},
        {"host name mapped to a LAN address: that address",
         u"127.0.0.1 localhost\n198.18.8.9 tocsinel-lab\n"_s, TwoInterfaces, u"198.18.8.9"_s},
        {"host name unknown: the default route's interface", u"127.0.0.1 localhost\n"_s,
         TwoInterfaces, u"198.18.7.5"_s},
        {"no default route: the first interface that is up",
         u"127.0.1.1 tocsinel-lab\n"_s,
         {u"link add down0 type veth peer name down0p"_s, u"addr add 198.18.11.1/24 dev down0"_s,
          u"link add up0 type veth peer name up0p"_s, u"addr add 198.18.12.1/24 dev up0"_s,
          u"link set up0 up"_s, u"link set up0p up"_s},
         u"198.18.12.1"_s},
        {"nothing but loopback: no address", u"127.0.1.1 tocsinel-lab\n"_s, {}, QString()},
    };

    // Both files stay in this directory for the whole test, because every case bind-mounts paths
    // inside it.
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // The resolver asks only the (unreachable) loopback: an unknown name fails at once.
    const QString resolvConf = files.filePath(u"resolv.conf"_s);
    QFile resolver(resolvConf);
    ASSERT_TRUE(resolver.open(QIODevice::WriteOnly));
    resolver.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    resolver.close();

    for (const AddressCase& test : cases) {
        // The same path is rewritten for each case; Truncate stops a longer earlier file from
        // leaving lines behind.
        const QString hostsFile = files.filePath(u"hosts"_s);
        QFile hosts(hostsFile);
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hosts.write(test.hostsFile.toUtf8());
        hosts.close();

        const auto result = NetnsLab::Isolated::run(
            [&]() -> QString {
                // Making / recursively private first keeps the bind mounts inside the child's
                // mount namespace. resolv.conf is bound only when it exists, since a bind mount
                // needs a target.
                if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    !bindFile(hostsFile, "/etc/hosts") ||
                    (QFile::exists(u"/etc/resolv.conf"_s) &&
                     !bindFile(resolvConf, "/etc/resolv.conf")) ||
                    ::sethostname(LabHostName, std::strlen(LabHostName)) != 0)
                    return u"setup failed: mount or sethostname"_s;
                for (const QString& command : test.network)
                    if (!runIp(command))
                        return u"setup failed: ip "_s + command;
                // The prefix sets a real result, even an empty address, apart from the "setup
                // failed" texts.
                return u"address: "_s + localIPv4Address();
            },
            CLONE_NEWNS | CLONE_NEWUTS);
        // Skipping here ends the whole test, so the remaining cases are not run.
        if (result.outcome == NetnsLab::Isolated::Outcome::Unavailable)
            GTEST_SKIP() << result.text.toStdString();
        ASSERT_EQ(result.outcome, NetnsLab::Isolated::Outcome::Done) << result.text.toStdString();
        EXPECT_EQ(result.text, u"address: "_s + test.expected) << test.what;
    }
}

TEST(localIPv4Address, LoopbackRange)
{
    for (const QString& address : {u"127.0.0.1"_s, u"127.0.1.1"_s, u"127.255.255.254"_s})
        EXPECT_TRUE(isLoopbackAddress(address)) << address.toStdString();
    for (const QString& address : {u"10.0.0.1"_s, u"198.18.7.5"_s, u"128.0.0.1"_s})
        EXPECT_FALSE(isLoopbackAddress(address)) << address.toStdString();
}

} // namespace
