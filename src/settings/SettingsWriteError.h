#pragma once

#include <QString>
#include <stdexcept>

// Raised when the settings file cannot be written; the message names the file and the
// operating system's reason and is meant to be shown to the user as it stands.
class SettingsWriteError : public std::runtime_error
{
public:
    explicit SettingsWriteError(const QString& message);

    /// The message for the user, naming the file and the reason.
    QString message() const { return m_message; }

private:
    QString m_message;
};
