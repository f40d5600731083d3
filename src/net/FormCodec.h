#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text conversions of the form post: the form body sent and the answer received.

/// The application/x-www-form-urlencoded body of the form lines: each line split at its first
/// "=" into name and value, both percent-encoded from UTF-8, the fields joined by "&". A line
/// without "=" is sent encoded as a whole. No lines give an empty body.
QByteArray encodeFormLines(const QStringList& formLines);

/// The answer body as text, decoded by the charset of the Content-Type header value, or as UTF-8
/// when it names none or one that is not known.
QString decodeAnswerText(const QByteArray& body, const QByteArray& contentType);
