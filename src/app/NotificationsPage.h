#pragma once

#include "settings/SettingKeys.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

class MonitorSettings;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class WorkerThreads;

/// The "Notifications" tab: the alarm channels' settings (the mail server and its addresses,
/// user and password, the Test button that sends one test message on a worker; the desktop
/// notification's switch; the Alertmanager URLs and the room name its alerts carry). Each
/// control shows its key of the working copy; a change is handed to the window, which writes it.
class NotificationsPage : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationsPage(QWidget* parent = nullptr);
    /// Ends a test send still running (at once: its network waits see the stop flag).
    ~NotificationsPage() override;

    /// Shows the value of a key this page holds; false for a key it does not hold.
    bool showSetting(const MonitorSettings& settings, SettingId id);
    /// Starts sending the test message with these settings, unless one is on its way.
    void startTest(const MonitorSettings& settings);
    /// Whether a test message is on its way.
    bool testRunning() const { return m_testRunning; }

Q_SIGNALS:
    /// The user changed a field: "text" is to be written to "id".
    void fieldEdited(SettingId id, const QString& text);
    /// The user ticked or cleared a check box: "on" is to be written to "id".
    void flagToggled(SettingId id, bool on);
    /// The Test button was clicked.
    void testRequested();
    /// The test send ended: "failure" is empty when the server took the message.
    void testFinished(const QString& recipients, const QString& failure);

private:
    QLineEdit* addField(int row, const QString& caption, const char* labelName,
                        const char* editName, SettingId id);
    void onTestFinished(const QString& recipients, const QString& failure);

    QGridLayout* m_grid = nullptr;
    QLineEdit* m_mailServerEdit = nullptr;
    QLineEdit* m_mailFromEdit = nullptr;
    QLineEdit* m_mailToEdit = nullptr;
    QLineEdit* m_mailUserEdit = nullptr;
    QLineEdit* m_mailPasswordEdit = nullptr;
    QPushButton* m_mailTestButton = nullptr;
    QLabel* m_mailTestResultLabel = nullptr;
    QCheckBox* m_notifyCheckBox = nullptr;
    QLineEdit* m_alertmanagerUrlEdit = nullptr;
    QLineEdit* m_roomNameEdit = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<WorkerThreads> m_workers;
    bool m_testRunning = false;
};
