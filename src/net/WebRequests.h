#pragma once

#include "net/WebRequestError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// The monitor's web requests. Each call makes and frees its own client: no connection reuse, no
// cookies, no shared state, so calls from several threads may run at the same time. The time-out
// is the connection time-out field's current text, a whole number of seconds (0 or below counts
// as 1); it bounds connecting and every wait for data, and ten times it (at least 10 seconds)
// bounds the request as a whole: a request past either fails as "timed out". A text that is not
// a whole number fails the call before any network traffic.

/// The time-out field's text as the time-out of one request (and of one SNMP exchange): a whole
/// number of seconds, 0 or below counting as 1. Throws WebRequestError when the text is not a
/// whole number.
std::chrono::milliseconds requestTimeout(const QString& timeoutText);

/// Posts the form lines ("name=value", URL-encoded from UTF-8, joined by "&") to url and returns
/// the answer as text. An url starting with "https://" (in any case) goes over TLS with the header
/// "Connection: close" and returns the body whatever the status; any other url goes over plain
/// HTTP, where a status of 400 or above fails. Throws WebRequestError on every failure.
QString postForm(const QString& url, const QStringList& formLines, const QString& timeoutText);

/// Posts a JSON body to url (plain HTTP, or TLS for "https://" with the certificates checked)
/// and returns the answer's body. Unlike the other calls, the time-out bounds the whole exchange,
/// so a peer that answers a byte now and then holds the caller no longer than it. A status of 400
/// or above fails on both schemes. Throws WebRequestError on every failure.
QByteArray postJson(const QString& url, const QByteArray& json, const QString& timeoutText);

/// Downloads url over plain HTTP and writes the body byte for byte to localFileName, replacing it
/// as a whole; returns true. A symbolic link at localFileName is replaced, never written through.
/// Any failure, a status of 400 or above included, throws WebRequestError and leaves the local
/// file as it was.
bool downloadToFile(const QString& url, const QString& localFileName, const QString& timeoutText);

/// A page downloaded by downloadPageToFile: the body as it arrived, and whether it reached the
/// local file.
struct DownloadedPage
{
    QByteArray body;
    /// Why the local file could not be written (for example `cannot write "/x/temp.txt":
    /// Read-only file system`); empty when it was. The body is good either way.
    QString fileFailure;
};

/// downloadToFile that returns the body it downloaded, so that the caller reads the page it
/// downloaded itself, whatever another program does to the file meanwhile. A failure to write
/// the local file does not fail the call: the body comes back with the reason beside it, since
/// a data folder that cannot be written must not turn a unit that answered into a lost one. The
/// file rules of downloadToFile hold (a link is replaced, never followed; a failed download or a
/// failed write leaves the file as it was). A body of more than maxBytes fails the call
/// ("response too large"); every download failure throws WebRequestError.
DownloadedPage downloadPageToFile(const QString& url, const QString& localFileName,
                                  const QString& timeoutText, qsizetype maxBytes);

/// downloadPageToFile for a sweep that tries many addresses in turn: the time-out bounds the whole
/// download (connecting, asking and every byte of the answer), so a peer that sends its page a
/// byte now and then costs no more than the time-out before the sweep moves on.
DownloadedPage getInetFileBodyWithinTimeout(const QString& url, const QString& localFileName,
                                            const QString& timeoutText, qsizetype maxBytes);

/// getInetFileBodyWithinTimeout without the file: the body alone, for a caller that downloads
/// several pages at once and writes the page file itself (writePageFile), in an order of its
/// own. Throws WebRequestError as that does.
QByteArray downloadBodyWithinTimeout(const QString& url, const QString& timeoutText,
                                     qsizetype maxBytes);

/// Replaces the page file "fileName" with "bytes" as the downloads above do (a link is
/// replaced, never followed; on failure the file stays as it was). Returns why it was not
/// written (for example `cannot write "/x/temp.txt": Read-only file system`), empty when it was.
QString writePageFile(const QString& fileName, const QByteArray& bytes);

/// The first IPv4 address of hostName in dotted form; a dotted address comes back as it is, an
/// empty name gives the local machine's first address, and any failure gives "0.0.0.0".
QString hostToIPv4(const QString& hostName);
