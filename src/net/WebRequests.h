#pragma once

#include "net/WebRequestError.h"

#include <QString>
#include <QStringList>

// The monitor's web requests. Each call makes and frees its own client: no connection reuse, no
// cookies, no shared state, so calls from several threads may run at the same time. The time-out
// is the connection time-out field's current text, a whole number of seconds (0 or below counts
// as 1); it bounds connecting and every wait for data, and ten times it (at least 10 seconds)
// bounds the request as a whole: a request past either fails as "timed out". A text that is not
// a whole number fails the call before any network traffic.

/// Posts the form lines ("name=value", URL-encoded from UTF-8, joined by "&") to url and returns
/// the answer as text. An url starting with "https://" (in any case) goes over TLS with the header
/// "Connection: close" and returns the body whatever the status; any other url goes over plain
/// HTTP, where a status of 400 or above fails. Throws WebRequestError on every failure.
QString PostForm(const QString& url, const QStringList& formLines, const QString& timeoutText);

/// Downloads url over plain HTTP and writes the body byte for byte to localFileName, replacing it
/// as a whole; returns true. A symbolic link at localFileName is replaced, never written through.
/// Any failure, a status of 400 or above included, throws WebRequestError and leaves the local
/// file as it was.
bool GetInetFile(const QString& url, const QString& localFileName, const QString& timeoutText);

/// GetInetFile that also returns the body it wrote, so that the caller reads the page it
/// downloaded itself, whatever another program does to the file meanwhile. A body of more than
/// maxBytes fails the call ("response too large") and leaves the file as it was.
QByteArray getInetFileBody(const QString& url, const QString& localFileName,
                           const QString& timeoutText, qsizetype maxBytes);

/// The first IPv4 address of hostName in dotted form; a dotted address comes back as it is, an
/// empty name gives the local machine's first address, and any failure gives "0.0.0.0".
QString HostToIPv4(const QString& hostName);
