#pragma once

#include "feedback/FeedbackSend.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

class ChoicePanel;
class QEventLoop;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class FeedbackPicture;

/// The feedback window: a "like" or "dislike" choice, a text and an optional e-mail address,
/// sent as one form post to the maker's service. It frees itself when it closes; the opener
/// creates a new one each time and shows it modally.
class FeedbackWindow : public QDialog
{
    Q_OBJECT

public:
    /// Where the feedback goes and what it is about.
    struct Target
    {
        /// The maker's service host, maybe with a port ("127.0.0.1:8080").
        QString serviceHost;
        QString companyName;
        QString productName;
        /// Major and minor version with a dot between them.
        QString versionText;
    };

    /// The client area's size.
    static constexpr int DesignWidth = 525;
    static constexpr int DesignHeight = 326;
    /// The most characters the text and the e-mail address may hold; in the text each line
    /// break counts as the two characters CR LF that it is sent as.
    static constexpr int TextMaxLength = 10000;
    static constexpr int EmailMaxLength = 100;

    explicit FeedbackWindow(const Target& target, QWidget* parent = nullptr);
    ~FeedbackWindow() override;

    // Handlers.
    /// Sets the caption: ProductName + " feedback".
    void initialize();
    /// A mouse button went down on the "like" panel or its picture: the left one toggles it.
    void onLikePressed(Qt::MouseButton button);
    /// The same for the "dislike" panel.
    void onDislikePressed(Qt::MouseButton button);
    /// The send step.
    void onSendClicked();

    /// The choice as the panels' colours show it.
    FeedbackChoice choice() const;

public slots:
    /// Closes the window; a post under way is abandoned (the program closes the window only
    /// then: the user's input waits until the answer is in).
    void reject() override;

protected:
    /// Keys typed while the post runs go nowhere.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void toggleChoice(ChoicePanel* clicked, ChoicePanel* other);
    void showBox(const QString& caption, const QString& text, QMessageBox::Icon icon);
    /// Runs the post on a worker thread while this thread keeps the windows painted and holds
    /// user input back; the answer, or nothing when the wait was cut short because the window
    /// was closed or the program is ending.
    std::optional<QString> postWhileWaiting(const QStringList& fields);

    Target m_target;
    /// The loop that waits for the post's answer, while it runs.
    QEventLoop* m_wait = nullptr;
    /// Set when the window was closed during the wait: the answer is no longer wanted.
    bool m_abandoned = false;

    QWidget* m_choiceBar = nullptr;
    ChoicePanel* m_likePanel = nullptr;
    ChoicePanel* m_dislikePanel = nullptr;
    FeedbackPicture* m_likePicture = nullptr;
    FeedbackPicture* m_dislikePicture = nullptr;
    QLabel* m_headingLabel = nullptr;
    QLabel* m_questionLabel = nullptr;
    QPlainTextEdit* m_feedbackTextEdit = nullptr;
    QLabel* m_emailLabel = nullptr;
    QLineEdit* m_emailEdit = nullptr;
    QPushButton* m_sendButton = nullptr;
};
