/*
 * Builds the Notifications tab as a grid of captions and fields inside a scroll area and relays
 * each edit to the window as a signal keyed by SettingId. The window writes those values and
 * pushes stored ones back through showSetting, which updates a control only when it differs and
 * with its signals blocked, so nothing is echoed back. The Test button only emits testRequested;
 * the window then calls startTest, which sends one test mail on a worker thread and returns the
 * result through the queued testFinished signal to onTestFinished. The destructor raises the
 * shared stop flag and joins the workers.
 */
#include "app/NotificationsPage.h"

#include "alarm/MailChannel.h"
#include "alarm/MailMessage.h"
#include "base/WorkerThreads.h"
#include "settings/MonitorSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>

using namespace Qt::Literals::StringLiterals;

// m_workers is built from m_stop, which works because m_stop is declared before it in the class
// and so is initialised first.
NotificationsPage::NotificationsPage(QWidget* parent)
    : QWidget(parent), m_stop(std::make_shared<std::atomic<bool>>(false)),
      m_workers(std::make_unique<WorkerThreads>(m_stop))
{
    setObjectName(u"notificationsPage"_s);
    // The options area is a few rows high: the fields keep their height and scroll, so that each
    // stays readable and a focused field is scrolled into view.
    auto* scrollArea = new QScrollArea;
    scrollArea->setObjectName(u"notificationsScrollArea"_s);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page takes the room the options' other pages leave, and asks for none of its own.
    scrollArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollArea);
    auto* fields = new QWidget;
    fields->setObjectName(u"notificationsFields"_s);
    scrollArea->setWidget(fields);
    // The page's background shows through, as on the options' other pages.
    scrollArea->viewport()->setAutoFillBackground(false);
    fields->setAutoFillBackground(false);
    m_grid = new QGridLayout(fields);
    m_grid->setContentsMargins(6, 4, 6, 4);
    m_grid->setVerticalSpacing(3);
    // Rows 0 to 4 hold the mail fields; the Test row, the check box and the two remaining fields
    // follow in rows 5 to 8.
    m_mailServerEdit =
        addField(0, u"Mail Server:"_s, "mailServerLabel", "mailServerEdit", SettingId::MailServer);
    m_mailServerEdit->setPlaceholderText(u"smtps://mail.example.org"_s);
    m_mailFromEdit =
        addField(1, u"Mail From:"_s, "mailFromLabel", "mailFromEdit", SettingId::MailFrom);
    m_mailToEdit = addField(2, u"Mail To:"_s, "mailToLabel", "mailToEdit", SettingId::MailTo);
    m_mailUserEdit =
        addField(3, u"Mail User:"_s, "mailUserLabel", "mailUserEdit", SettingId::MailUser);
    m_mailPasswordEdit = addField(4, u"Mail Password:"_s, "mailPasswordLabel", "mailPasswordEdit",
                                  SettingId::MailPassword);
    // Never shown, never offered to the clipboard or an input method's history.
    m_mailPasswordEdit->setEchoMode(QLineEdit::Password);
    m_mailPasswordEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                            Qt::ImhSensitiveData);

    m_mailTestButton = new QPushButton(u"Test"_s);
    m_mailTestButton->setObjectName(u"mailTestButton"_s);
    m_mailTestButton->setAccessibleName(u"Send a test mail"_s);
    m_mailTestResultLabel = new QLabel;
    m_mailTestResultLabel->setObjectName(u"mailTestResultLabel"_s);
    m_mailTestResultLabel->setWordWrap(true);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_mailTestButton);
    testRow->addWidget(m_mailTestResultLabel, 1);
    // Placed in column 1 only, so the button lines up under the edits rather than the captions.
    m_grid->addLayout(testRow, 5, 1);

    m_notifyCheckBox = new QCheckBox(u"Desktop Notification"_s);
    m_notifyCheckBox->setObjectName(u"notifyCheckBox"_s);
    m_grid->addWidget(m_notifyCheckBox, 6, 0, 1, 2);
    m_alertmanagerUrlEdit = addField(7, u"Alertmanager URL:"_s, "alertmanagerUrlLabel",
                                     "alertmanagerUrlEdit", SettingId::AlertmanagerUrl);
    m_alertmanagerUrlEdit->setPlaceholderText(u"http://alertmanager.example.org:9093"_s);
    m_roomNameEdit =
        addField(8, u"Room Name:"_s, "roomNameLabel", "roomNameEdit", SettingId::RoomName);
    // Column 1 takes all spare width; the stretch on the empty row 9 keeps the rows packed at the
    // top when the area is taller than they are.
    m_grid->setColumnStretch(1, 1);
    m_grid->setRowStretch(9, 1);

    // The click alone starts nothing: the window decides and calls startTest with its settings.
    connect(m_mailTestButton, &QPushButton::clicked, this, &NotificationsPage::testRequested);
    connect(m_notifyCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { Q_EMIT flagToggled(SettingId::Notify, on); });
    // testFinished is emitted from the queued call on the page's thread, so this slot runs there
    // and may touch the widgets.
    connect(this, &NotificationsPage::testFinished, this, &NotificationsPage::onTestFinished);
}

NotificationsPage::~NotificationsPage()
{
    // The flag is raised before joining so that a send in progress can stop waiting; the join then
    // ensures no worker still uses this page when its members are destroyed.
    m_stop->store(true);
    m_workers->joinAll();
}

QLineEdit* NotificationsPage::addField(int row, const QString& caption, const char* labelName,
                                       const char* editName, SettingId id)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(editName));
    auto* label = new QLabel(caption);
    label->setObjectName(QLatin1String(labelName));
    label->setBuddy(edit); // names the field for a screen reader, as the window's other fields
    m_grid->addWidget(label, row, 0);
    m_grid->addWidget(edit, row, 1);
    // textEdited fires only for the user's changes, not for setText, so values shown by
    // showSetting never produce fieldEdited.
    connect(edit, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { Q_EMIT fieldEdited(id, text); });
    return edit;
}

bool NotificationsPage::showSetting(const MonitorSettings& settings, SettingId id)
{
    QLineEdit* edit = nullptr;
    switch (id) {
    case SettingId::MailServer:
        edit = m_mailServerEdit;
        break;
    case SettingId::MailFrom:
        edit = m_mailFromEdit;
        break;
    case SettingId::MailTo:
        edit = m_mailToEdit;
        break;
    case SettingId::MailUser:
        edit = m_mailUserEdit;
        break;
    case SettingId::MailPassword:
        edit = m_mailPasswordEdit;
        break;
    case SettingId::AlertmanagerUrl:
        edit = m_alertmanagerUrlEdit;
        break;
    case SettingId::RoomName:
        edit = m_roomNameEdit;
        break;
    case SettingId::Notify:
        // Compared first and set under a signal blocker, because setChecked would otherwise emit
        // toggled and send flagToggled back to the window; e.g. a stored true with the box cleared
        // ticks it silently.
        if (m_notifyCheckBox->isChecked() != settings.flag(id)) {
            const QSignalBlocker block(m_notifyCheckBox);
            m_notifyCheckBox->setChecked(settings.flag(id));
        }
        return true;
    default:
        // Keys with no control on this page return false.
        return false;
    }
    // Rewriting an equal text is skipped, because setText moves the cursor to the end and clears
    // the field's undo history while the user may be typing.
    if (edit->text() != settings.text(id)) {
        const QSignalBlocker block(edit);
        edit->setText(settings.text(id));
    }
    return true;
}

void NotificationsPage::startTest(const MonitorSettings& settings)
{
    // A second request while a send is on its way is ignored.
    if (m_testRunning)
        return;
    m_testRunning = true;
    m_mailTestButton->setEnabled(false);
    m_mailTestResultLabel->setText(u"Sending..."_s);
    // The mail settings are read on the GUI thread and captured by value, so the worker never
    // touches MonitorSettings.
    const MailSettings mail = MailSettings::read(settings);
    m_workers->start([this, mail] {
        const QString failure = MailChannel::sendTest(mail);
        // E.g. if the split yields a@x and b@y, the label later reads "Test mail sent to a@x,
        // b@y."
        const QString recipients = splitMailAddresses(mail.to).join(u", "_s);
        // Dropped by Qt when the page is gone by then.
        QMetaObject::invokeMethod(
            this, [this, recipients, failure] { Q_EMIT testFinished(recipients, failure); },
            Qt::QueuedConnection);
    });
}

void NotificationsPage::onTestFinished(const QString& recipients, const QString& failure)
{
    // Clearing the flag and re-enabling the button here is what lets startTest run again.
    m_testRunning = false;
    m_mailTestButton->setEnabled(true);
    m_mailTestResultLabel->setText(failure.isEmpty() ? u"Test mail sent to %1."_s.arg(recipients)
                                                     : u"Mail not sent: "_s + failure);
}
