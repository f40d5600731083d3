#pragma once

#include <QByteArray>
#include <QString>

/// A pseudo-terminal standing in for the modem: the program opens the slave by its path and
/// writes to it; the test reads the exact bytes on the master side. The slave is put in raw
/// mode (as a modem port is configured), so the bytes pass unchanged. The test keeps a slave
/// descriptor of its own open, so the pair lives as long as this object.
class PtyModem
{
public:
    PtyModem();
    ~PtyModem();
    PtyModem(const PtyModem&) = delete;
    PtyModem& operator=(const PtyModem&) = delete;

    /// Empty when the pseudo-terminal is ready; otherwise why not.
    QString failure() const { return m_failure; }
    /// The slave's device path, to be used as the modem port.
    QString slavePath() const { return m_slavePath; }

    /// Reads until "count" bytes have arrived or "timeoutMs" passed; returns what came.
    QByteArray read(qsizetype count, int timeoutMs = 3000);
    /// Everything that arrives within "quietMs" (for checking that nothing more came).
    QByteArray readRest(int quietMs = 100);

    /// How many descriptors of this process other than the test's own refer to the slave:
    /// 1 while the dialer holds the port open, 0 when it is closed.
    int othersOpen() const;

    /// Writes through the test's own slave descriptor until the terminal's buffer is full
    /// (the master is not read meanwhile), so that the next write would block.
    bool fillUntilFull();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_failure;
};
