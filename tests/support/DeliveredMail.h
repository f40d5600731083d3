#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

/// One message as a mailbox holds it, split into its header fields and its body, for tests
/// that read what a real mail server delivered.
class DeliveredMail
{
public:
    /// Reads "bytes" (LF or CRLF line ends; folded header lines are joined).
    explicit DeliveredMail(const QByteArray& bytes);

    /// Every value of the header field "name" (compared without case), in order, unfolded,
    /// with RFC 2047 encoded words (UTF-8, base64 or Q) decoded.
    QStringList values(const QByteArray& name) const;
    /// The first value of "name"; empty when there is none.
    QString value(const QByteArray& name) const;
    /// The body with LF line ends, as bytes.
    QByteArray body() const { return m_body; }

private:
    QList<QPair<QByteArray, QByteArray>> m_fields;
    QByteArray m_body;
};
