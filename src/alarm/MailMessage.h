#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>

/// One plain-text e-mail as the mail channel hands it to the server: UTF-8, CRLF line ends, a
/// Date and a Message-ID of its own. Dot-stuffing is the transfer's job, not this one's.
struct MailMessage
{
    QString from;     ///< "Mail From" as written: "a@b.org" or "Name <a@b.org>"
    QStringList to;   ///< the recipients as written
    QString subject;  ///< any text; encoded when it is not ASCII
    QString body;     ///< line breaks of any kind become CRLF
    QDateTime date;   ///< when the message was made
    QString hostName; ///< the right side of the Message-ID

    /// The header and body. Throws Error ("... holds a line break") when an address or the
    /// subject holds a control character that could end its header line and start another.
    QByteArray toBytes() const;
};

/// The addresses of a "Mail To" text: separated by ";" (a "," also separates), blanks around
/// each dropped, empty ones left out.
QStringList splitMailAddresses(const QString& text);

/// The address the server is given in the envelope: the part inside "<...>" when there is one,
/// else the trimmed text. Throws Error when that is empty or holds a blank or a control
/// character.
QByteArray envelopeAddress(const QString& address);

/// A header text as it may stand in a header line: as it is when it is printable ASCII, else
/// as RFC 2047 encoded words (UTF-8, base64), none longer than the standard allows.
QByteArray encodedHeaderText(const QString& text);
