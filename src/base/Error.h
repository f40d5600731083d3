#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

/// The program's own failures: a readable message for the user or the console. Each layer
/// derives its kind (a failed web request, a settings file that cannot be written, ...) so
/// callers catch exactly what they can handle.
class Error : public std::exception
{
public:
    explicit Error(QString message);

    /// What failed, as text.
    const QString& message() const { return m_message; }
    /// The message in UTF-8.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
