#include "feedback/FeedbackSend.h"

#include "base/TextValues.h"
#include "feedback/FeedbackSendDetail.h"
#include "net/MakerService.h"
#include "net/WebRequestError.h"
#include "net/WebRequests.h"
#include "net/WebRequestsDetail.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QByteArray>
#include <QtGlobal>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The post waits at most 3 seconds to connect and 3 seconds for each piece of the answer,
// whatever the user's connection time-out is.
const QString PostTimeoutSeconds = u"3"_s;

// Letters, digits and "_.+-", "@", a domain label, a dot, then any run of labels and dots that
// ends in a letter or digit.
constexpr char EmailPattern[] = R"(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$)";

struct CodeDeleter
{
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter
{
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The pattern compiled once, with default options; shared by every thread (a compiled pattern
// is read-only during matching).
const pcre2_code* emailCode()
{
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* compiled =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(EmailPattern), PCRE2_ZERO_TERMINATED, 0,
                          &error, &offset, nullptr);
        if (!compiled)
            qCritical("the e-mail pattern does not compile (PCRE2 error %d at %zu)", error,
                      static_cast<size_t>(offset));
        return std::unique_ptr<pcre2_code, CodeDeleter>(compiled);
    }();
    return code.get();
}

// The secure post first and, when it found no TLS server, the plain one; an empty answer when
// the post fails. A TLS server that failed is never followed by the text in plain HTTP.
template <typename Post>
QString postHttpsThenHttp(const QString& host, const QStringList& fields, const Post& post)
{
    try {
        return post(serviceUrl(u"https", host, FeedbackPath), fields);
    } catch (const WebRequestError& error) {
        if (!mayRetryOverHttp(error))
            return QString();
    }
    try {
        return post(serviceUrl(u"http", host, FeedbackPath), fields);
    } catch (const WebRequestError&) {
    }
    return QString();
}

} // namespace

QString textWithCrLf(const QString& plainText)
{
    QString text;
    text.reserve(plainText.size() + plainText.size() / 16);
    const qsizetype size = plainText.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = plainText.at(i);
        if (c == u'\r') {
            if (i + 1 < size && plainText.at(i + 1) == u'\n')
                ++i;
            text += u"\r\n"_s;
        } else if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            text += u"\r\n"_s;
        } else {
            text += c;
        }
    }
    return text;
}

QString feedbackText(FeedbackChoice choice, const QString& trimmedText)
{
    switch (choice) {
    case FeedbackChoice::Like:
        return u"I like it!\r"_s + trimmedText;
    case FeedbackChoice::Dislike:
        return u"I dislike it!\r"_s + trimmedText;
    case FeedbackChoice::None:
        break;
    }
    return trimmedText;
}

QStringList feedbackFormLines(FeedbackChoice choice, const QString& text, const QString& email,
                              const QString& appName, const QString& versionText)
{
    QStringList fields{u"cmd=feedback"_s, u"appname="_s + appName, u"version="_s + versionText,
                       u"feedback="_s + feedbackText(choice, trimBlanks(textWithCrLf(text)))};
    const QString address = trimBlanks(email);
    if (!address.isEmpty())
        fields.append(u"email="_s + address);
    return fields;
}

bool isValidEmail(const QString& text)
{
    const pcre2_code* code = emailCode();
    if (!code)
        return false;
    const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(code, nullptr));
    if (!match)
        return false;
    const QByteArray subject = text.toUtf8();
    // Any error (a match limit reached, say) counts as no match.
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                       static_cast<PCRE2_SIZE>(subject.size()), 0, 0, match.get(), nullptr) >= 0;
}

bool isAcceptedAnswer(const QString& answer)
{
    return trimBlanks(answer) == u"OK"_s;
}

QString postFeedbackForm(const QString& url, const QStringList& fields)
{
    return postForm(url, fields, PostTimeoutSeconds);
}

QString feedbackPostFormTrusting(const QString& url, const QStringList& fields,
                                 const QString& caFile)
{
    return postFormTrusting(url, fields, PostTimeoutSeconds, caFile);
}

QString postFeedback(const QString& host, const QStringList& fields)
{
    return postHttpsThenHttp(host, fields, postFeedbackForm);
}

QString postFeedbackTrusting(const QString& host, const QStringList& fields,
                             const QString& caFile)
{
    return postHttpsThenHttp(host, fields, [&caFile](const QString& url, const QStringList& form) {
        return feedbackPostFormTrusting(url, form, caFile);
    });
}
