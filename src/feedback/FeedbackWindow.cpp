#include "feedback/FeedbackWindow.h"

#include "base/TextValues.h"
#include "base/WorkerThreads.h"
#include "feedback/ChoicePanel.h"
#include "feedback/FeedbackPicture.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Tahoma at a character height in pixels; the desktop's own font where Tahoma is missing.
QFont tahoma(int pixels, bool bold = false)
{
    QFont font;
    font.setFamilies({u"Tahoma"_s, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The text as it is sent holds at most maxLength characters, each line break counting as the
// CR LF it becomes: whatever the user types, pastes or drops beyond that is cut from the end of
// what came in, so the text already there stays whole.
void limitTextLength(QPlainTextEdit* memo, int maxLength)
{
    QTextDocument* document = memo->document();
    QObject::connect(
        document, &QTextDocument::contentsChange, memo,
        [document, maxLength](int position, int, int added) {
            if (added <= 0)
                return;
            qsizetype excess = textWithCrLf(document->toPlainText()).size() - maxLength;
            if (excess <= 0)
                return;
            // The inserted piece ends before the document's own final paragraph end.
            const int end = std::min(position + added, document->characterCount() - 1);
            int start = end;
            while (start > position && excess > 0) {
                --start;
                const QChar c = document->characterAt(start);
                excess -= c == QChar::ParagraphSeparator || c == QChar::LineSeparator ? 2 : 1;
            }
            // Never leave half of a surrogate pair behind.
            if (start > 0 && document->characterAt(start).isLowSurrogate() &&
                document->characterAt(start - 1).isHighSurrogate())
                --start;
            if (start >= end)
                return;
            QTextCursor cut(document);
            cut.joinPreviousEditBlock(); // one undo step with the insertion
            cut.setPosition(start);
            cut.setPosition(end, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
            cut.endEditBlock();
        });
}

// The application-starting cursor over every window of the program while it lives.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

FeedbackWindow::FeedbackWindow(const Target& target, QWidget* parent)
    : QDialog(parent), m_target(target)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A fixed single border with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    buildLayout();
    setFixedSize(DesignWidth, DesignHeight);
    // Centred on the screen (of the opener, when there is one).
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    connect(m_likePanel, &ChoicePanel::mouseDown, this, &FeedbackWindow::onLikePressed);
    connect(m_dislikePanel, &ChoicePanel::mouseDown, this, &FeedbackWindow::onDislikePressed);
    connect(m_sendButton, &QPushButton::clicked, this, &FeedbackWindow::onSendClicked);
    initialize();
}

FeedbackWindow::~FeedbackWindow() = default;

void FeedbackWindow::buildLayout()
{
    setFont(tahoma(11));
    const ChoicePanel::Colours colours = ChoicePanel::systemColours();

    m_likePanel = named(new ChoicePanel(u"I like it!"_s, colours), "likePanel");
    m_dislikePanel = named(new ChoicePanel(u"I dislike it!"_s, colours), "dislikePanel");
    m_dislikePanel->setFixedWidth(256);
    m_likePicture = named(new FeedbackPicture(u":/feedback/images/like.svg"_s), "likePicture");
    m_dislikePicture =
        named(new FeedbackPicture(u":/feedback/images/dislike.svg"_s), "dislikePicture");
    for (auto [panel, image] :
         {std::pair{m_likePanel, m_likePicture}, std::pair{m_dislikePanel, m_dislikePicture}}) {
        panel->setFont(tahoma(16));
        image->setFixedSize(32, 32);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(8, 0, 0, 0);
        row->addWidget(image, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    m_choiceBar = named(new QWidget, "choiceBar");
    m_choiceBar->setFixedHeight(46);
    auto* choices = new QHBoxLayout(m_choiceBar);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(0);
    choices->addWidget(m_likePanel, 1);
    choices->addWidget(m_dislikePanel);

    m_headingLabel =
        named(new QLabel(u"We would really appreciate your feedback."_s), "headingLabel");
    m_headingLabel->setFont(tahoma(16));
    m_questionLabel = named(new QLabel(u"What did you like or dislike?"_s), "questionLabel");
    m_questionLabel->setFont(tahoma(13, true));

    m_feedbackTextEdit = named(new QPlainTextEdit, "feedbackTextEdit");
    m_feedbackTextEdit->setFont(tahoma(13));
    m_feedbackTextEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_feedbackTextEdit->setTabChangesFocus(true);
    limitTextLength(m_feedbackTextEdit, TextMaxLength);

    m_emailLabel = named(new QLabel(u"Include my e-mail:"_s), "emailLabel");
    m_emailLabel->setFont(tahoma(13));
    m_emailEdit = named(new QLineEdit, "emailEdit");
    m_emailEdit->setFont(tahoma(13));
    m_emailEdit->setMaxLength(EmailMaxLength);
    m_emailLabel->setBuddy(m_emailEdit);
    m_questionLabel->setBuddy(m_feedbackTextEdit);

    m_sendButton =
        named(new QPushButton(feedbackPictureIcon(u":/feedback/images/feedback.svg"_s), u"Send"_s),
              "sendButton");
    m_sendButton->setFont(tahoma(16));
    m_sendButton->setIconSize(QSize(24, 24));
    m_sendButton->setFixedSize(172, 33);
    // Enter in the text boxes does not send: only the button does.
    m_sendButton->setAutoDefault(false);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(m_emailLabel);
    bottom->addWidget(m_emailEdit, 1);
    bottom->addWidget(m_sendButton);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 8, 10, 8);
    body->setSpacing(6);
    body->addWidget(m_headingLabel);
    body->addWidget(m_questionLabel);
    body->addWidget(m_feedbackTextEdit, 1);
    body->addLayout(bottom);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_choiceBar);
    root->addLayout(body, 1);

    setTabOrder(m_feedbackTextEdit, m_emailEdit);
    setTabOrder(m_emailEdit, m_sendButton);
    m_feedbackTextEdit->setFocus();
}

void FeedbackWindow::initialize()
{
    setWindowTitle(m_target.productName + u" feedback"_s);
}

FeedbackChoice FeedbackWindow::choice() const
{
    if (m_likePanel->isSelected())
        return FeedbackChoice::Like;
    if (m_dislikePanel->isSelected())
        return FeedbackChoice::Dislike;
    return FeedbackChoice::None;
}

void FeedbackWindow::toggleChoice(ChoicePanel* clicked, ChoicePanel* other)
{
    if (clicked->isSelected()) {
        clicked->setSelected(false);
        return;
    }
    clicked->setSelected(true);
    if (other->isSelected())
        other->setSelected(false);
}

void FeedbackWindow::onLikePressed(Qt::MouseButton button)
{
    if (button == Qt::LeftButton && !m_wait)
        toggleChoice(m_likePanel, m_dislikePanel);
}

void FeedbackWindow::onDislikePressed(Qt::MouseButton button)
{
    if (button == Qt::LeftButton && !m_wait)
        toggleChoice(m_dislikePanel, m_likePanel);
}

void FeedbackWindow::onSendClicked()
{
    if (m_wait)
        return;
    const QString text = trimBlanks(textWithCrLf(m_feedbackTextEdit->toPlainText()));
    if (text.isEmpty()) {
        m_feedbackTextEdit->setFocus();
        QApplication::beep();
        return;
    }
    const QString email = trimBlanks(m_emailEdit->text());
    if (!email.isEmpty() && !isValidEmail(email)) {
        m_emailEdit->setFocus();
        showBox(u"Failure"_s, u"Invalid e-mail address!"_s, QMessageBox::Critical);
        return;
    }
    const QStringList fields = feedbackFormLines(
        choice(), text, email, m_target.companyName + u" - "_s + m_target.productName,
        m_target.versionText);
    std::optional<QString> answer;
    {
        const BusyCursor busy;
        answer = postWhileWaiting(fields);
    }
    // No answer: the window or the program is going away, and no one is left to tell.
    if (!answer)
        return;
    if (isAcceptedAnswer(*answer)) {
        showBox(u"Success"_s, u"Your feedback is received.\r\rThank you!"_s,
                QMessageBox::Information);
        close();
    } else {
        showBox(u"Failure"_s,
                u"Something went wrong. Your feedback could not be delivered.\r\r"
                u"Please try again later."_s,
                QMessageBox::Critical);
    }
}

std::optional<QString> FeedbackWindow::postWhileWaiting(const QStringList& fields)
{
    struct Post
    {
        std::atomic<bool> done{false};
        QString answer;
    };
    const auto post = std::make_shared<Post>();
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const QPointer<FeedbackWindow> self(this);
    bool answered = false;
    QEventLoop loop;
    // The program is ending (QCoreApplication::exit ends every loop) or the window goes away.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_wait = &loop;
    m_abandoned = false;
    {
        // Joined at the end of this block; when the wait was cut short the stop flag is set
        // first, so the post ends within a moment instead of at its time-out.
        WorkerThreads worker(stop);
        worker.start([post, host = m_target.serviceHost, fields, wait = &loop] {
            try {
                post->answer = postFeedback(host, fields);
            } catch (...) {
                post->answer.clear();
            }
            post->done.store(true);
            QMetaObject::invokeMethod(wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // Timers, painting and the other windows' work go on; the user's clicks and keys wait
        // until the answer is in, as they would for a busy window.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        answered = post->done.load() && self && !m_abandoned;
        if (!answered)
            stop->store(true);
    }
    if (!self)
        return std::nullopt;
    m_wait = nullptr;
    if (!answered)
        return std::nullopt;
    return post->answer;
}

void FeedbackWindow::showBox(const QString& caption, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

void FeedbackWindow::reject()
{
    if (m_wait) {
        m_abandoned = true;
        m_wait->quit();
    }
    QDialog::reject();
}

void FeedbackWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_wait)
        return;
    QDialog::keyPressEvent(event);
}
