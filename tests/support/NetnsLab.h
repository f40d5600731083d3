#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/// Three network namespaces of this test process, joined by veth pairs and addressed from the
/// benchmarking range 198.18.0.0/15, so that echo requests never leave them:
///   sender 198.18.1.1 -- 198.18.1.2 answering host (also a router; 198.18.9.0/24 is
///                                    unreachable behind it)
///   sender 198.18.2.1 -- 198.18.2.2 silent host (ignores echo requests; also owns 198.18.2.3)
/// The sender has its loopback up (127.0.0.0/8 answers) and no default route, so nothing, not
/// even a name lookup, reaches the outside from it. The namespaces are named
/// "tcsl-<role>-<pid>-<host>", so test programs running side by side never share one.
/// Everything is removed again when the object goes away. Needs root.
/// NetnsLab::Isolated gives a single namespace that holds nothing but loopback instead.
class NetnsLab
{
public:
    enum class Host
    {
        Sender,
        Answering,
        Silent
    };

    /// Builds the namespaces of the test program "role" (lower-case letters and digits, e.g.
    /// "icmp"); failure() tells whether that worked.
    explicit NetnsLab(const QString& role);

    /// Asks for a lab without namespaces, which the caller shapes with addHost() and ip().
    struct Empty
    {
    };
    /// A lab of the test program "role" without namespaces yet.
    NetnsLab(const QString& role, Empty);
    /// Deletes every namespace that it created.
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    /// Empty when the namespaces are ready; otherwise the command that failed and its output.
    QString failure() const { return m_failure; }

    /// Sets a sysctl value inside the namespace of "host".
    bool setSysctl(Host host, const QString& key, const QString& value) const;

    // Shaping a lab of one's own (the namespaces are named by "host": lower-case letters and
    // digits). Each returns false on failure and keeps the first failure in failure().
    /// Adds the namespace of "host", with its loopback up.
    bool addHost(const QString& host);
    /// Runs "ip" with "command" (split at blanks) inside the namespace of "host".
    bool ip(const QString& host, const QString& command);
    /// Runs many "ip" commands inside the namespace of "host" in one go.
    bool ipBatch(const QString& host, const QStringList& commands);
    /// Sets a sysctl value inside the namespace of "host".
    bool setSysctl(const QString& host, const QString& key, const QString& value);
    /// The full name of the namespace of "host" (for "ip ... netns <name>").
    QString name(const QString& host) const { return m_prefix + host; }

    /// Switches the silent host's echo replies on or off (off after building).
    bool setSilentAnswers(bool answer) const;

    /// Makes the calling thread join the network namespace of "host" for good.
    bool enter(Host host) const;

    /// Removes CAP_NET_RAW from the calling thread's effective capabilities (that thread only).
    static bool dropRawSocketCapability();

    static QString senderToSilentAddress() { return QStringLiteral("198.18.2.1"); }
    static QString answeringAddress() { return QStringLiteral("198.18.1.2"); }
    static QString silentAddress() { return QStringLiteral("198.18.2.2"); }
    /// A second address of the silent host.
    static QString silentAliasAddress() { return QStringLiteral("198.18.2.3"); }
    static QString unreachableAddress() { return QStringLiteral("198.18.9.9"); }
    /// In the test range, but the sender has no route to it: nothing leaves the namespace.
    static QString unroutedAddress() { return QStringLiteral("198.19.0.1"); }

    /// While it lives, the creating thread is inside the namespace of "host" (the sender by
    /// default): the threads it starts and the sockets it makes meanwhile live there too. The
    /// thread goes back to its own namespace when the guard goes away.
    class Inside
    {
    public:
        explicit Inside(const NetnsLab& lab, Host host = Host::Sender);
        /// Inside the namespace of a host added with addHost().
        Inside(const NetnsLab& lab, const QString& host);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        /// Whether the thread did enter.
        bool entered() const { return m_entered; }

    private:
        int m_home = -1;
        bool m_entered = false;
    };

    /// A network namespace of its own for work that must reach no other host: nothing but a
    /// loopback interface and no route. Needs root.
    class Isolated
    {
    public:
        enum class Outcome
        {
            Done,
            Unavailable,
            ChildFailed
        };

        struct Result
        {
            Outcome outcome = Outcome::Unavailable;
            QString text; ///< what the work returned (Done), or why it could not run
        };

        /// How to start a program in a fresh namespace without CAP_NET_RAW (through unshare
        /// and setpriv), where it has no ICMP access at all: ping sockets are off in a new
        /// namespace and raw sockets need the capability.
        struct Command
        {
            QString program;
            QStringList arguments;
            QString failure; ///< why it cannot be done here; the rest is empty then
        };

        /// Moves the calling thread (and every thread and server it starts afterwards) into a
        /// fresh namespace for good, with its loopback up, so an address off loopback fails
        /// at once, locally. Once per process; later calls report the first outcome. Empty
        /// when it worked, otherwise why not.
        static QString enter();

        /// Runs "work" in a forked child that first enters a fresh namespace (loopback down
        /// too) and returns what it returned; Unavailable when no namespace can be made.
        /// "otherNamespaces" (CLONE_NEWNS, CLONE_NEWUTS, ...) are made fresh for it as well.
        static Result run(const std::function<QString()>& work, int otherNamespaces = 0);

        /// The command that runs "program" with "arguments" without ICMP access.
        static Command withoutIcmpAccess(const QString& program, const QStringList& arguments);
    };

private:
    static QString hostName(Host host);
    QString name(Host host) const { return name(hostName(host)); }
    bool run(const QStringList& arguments, QString* error = nullptr) const;
    bool shape(const QStringList& arguments);
    bool build();
    void removeLeftovers() const;

    QString m_prefix;
    QStringList m_created;
    QString m_failure;
};
