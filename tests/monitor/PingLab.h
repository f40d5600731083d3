#pragma once

#include <QString>
#include <QStringList>

/// Two network namespaces of this test process, joined by a veth pair and addressed from the
/// benchmarking range 198.18.0.0/15, so that no echo request ever leaves them:
///   sender: loopback up (127.0.0.0/8 answers), 198.18.2.1 on the pair
///   silent: 198.18.2.2 and 198.18.2.3 on the pair, echo requests ignored
/// The sender has no other route, so even a name lookup cannot reach the outside from it.
/// Everything is removed again when the object goes away. Needs root.
class PingLab
{
public:
    /// Builds the namespaces; failure() tells whether that worked.
    PingLab();
    /// Deletes every namespace that it created.
    ~PingLab();
    PingLab(const PingLab&) = delete;
    PingLab& operator=(const PingLab&) = delete;

    /// Empty when the namespaces are ready; otherwise what failed.
    QString failure() const { return m_failure; }

    /// Switches the silent namespace's echo replies on or off.
    bool setSilentAnswers(bool answer) const;

    static QString silentAddress() { return QStringLiteral("198.18.2.2"); }
    static QString otherSilentAddress() { return QStringLiteral("198.18.2.3"); }

    /// While it lives, the creating thread is inside the sender namespace: the worker threads
    /// it starts and the sockets it makes meanwhile live there too.
    class Inside
    {
    public:
        explicit Inside(const PingLab& lab);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
        /// Whether the thread did enter.
        bool entered() const { return m_entered; }

    private:
        int m_home = -1;
        bool m_entered = false;
    };

private:
    QString name(const QString& role) const;
    bool run(const QStringList& arguments);
    bool build();
    void removeLeftovers();

    QString m_prefix;
    QStringList m_created;
    QString m_failure;
};
