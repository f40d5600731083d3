#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

/// A serial device opened for writing only, used as the system has it configured: no
/// line settings are applied. Writes are bounded in time, so a port whose flow control
/// holds the data back cannot block the caller for ever.
class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    /// The device a port name stands for: a path as typed, "COMn" as the n-th serial
    /// device, any other name under the device folder.
    static QString devicePath(const QString& portName);

    /// Opens the port's device for writing; false when it cannot be opened or is not a
    /// character device (a regular file, a folder, a pipe is never written to).
    bool open(const QString& portName);
    /// Whether the port is open.
    bool isOpen() const { return m_handle != NoHandle; }
    /// Writes all bytes within "timeoutMs"; false when the port is not open, the write
    /// fails or the time runs out.
    bool write(const QByteArray& bytes, int timeoutMs = 3000);
    /// Closes the port (nothing when it is not open).
    void close();

private:
    static constexpr std::intptr_t NoHandle = -1;
    std::intptr_t m_handle = NoHandle; // the system's handle of the open device
};
