#pragma once

#include <QString>
#include <QStringList>

// The feedback window's send step without the window: the text as it is sent, the form fields,
// the e-mail test, the rule for the service's answer, and the post itself.

/// Which choice panel is selected when the user sends.
enum class FeedbackChoice
{
    None,
    Like,
    Dislike
};

/// The edit box's text with every line break (LF, CR LF, a lone CR, or a Unicode line or
/// paragraph separator) written as CR LF, whatever the platform's own line end.
QString textWithCrLf(const QString& plainText);

/// The value of the "feedback" field: "I like it!" or "I dislike it!" and a single carriage
/// return for a choice, then the text.
QString feedbackText(FeedbackChoice choice, const QString& trimmedText);

/// The form lines of one post, in order: "cmd=feedback", "appname=", "version=",
/// "feedback=" and, for a non-empty address, "email=". The text and the address are trimmed
/// here (blanks and control characters at both ends); the text's line breaks become CR LF.
QStringList feedbackFormLines(FeedbackChoice choice, const QString& text, const QString& email,
                              const QString& appName, const QString& versionText);

/// Whether the address matches the e-mail pattern as a whole (the caller trims it first).
bool isValidEmail(const QString& text);

/// Whether the service accepted the feedback: its answer, trimmed, is exactly "OK".
bool isAcceptedAnswer(const QString& answer);

/// Posts the form lines to url with fixed time-outs of 3 seconds and returns the answer. An
/// "https://" url sends "Connection: close" and returns the body whatever the status; a plain
/// one fails on an error status. Throws WebRequestError on every failure.
QString postFeedbackForm(const QString& url, const QStringList& fields);

/// Posts to "https://" + host + the feedback path and, when that found no TLS server (see
/// postFormHttpsThenHttp), to "http://"; returns the answer, or an empty text when the post
/// fails. "host" may carry a port ("127.0.0.1:8080").
QString postFeedback(const QString& host, const QStringList& fields);
