// The handlers that write each control through to the settings, auto-start and theme.
#include "app/MainWindow.h"

#include "app/Theme.h"
#include "app/TrayIcon.h"
#include "app/widgets/ListMemo.h"
#include "app/widgets/SpinEdit.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "platform/AutoStart.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsWriteError.h"
#include "settings/SettingValues.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

void MainWindow::connectHandlers()
{
    connect(m_unitAddressesEdit, &QPlainTextEdit::textChanged, this,
            &MainWindow::onUnitAddressesEdited);
    connect(m_pingHostsEdit, &QPlainTextEdit::textChanged, this, &MainWindow::onPingHostsEdited);
    connect(m_unitDialListEdit, &QPlainTextEdit::textChanged, this,
            &MainWindow::onUnitDialListEdited);
    connect(m_pingDialListEdit, &QPlainTextEdit::textChanged, this,
            &MainWindow::onPingDialListEdited);
    connect(m_alarmTemperatureField, &SpinEdit::textChanged, this,
            &MainWindow::onAlarmTemperatureEdited);
    connect(m_callDurationField, &SpinEdit::textChanged, this, &MainWindow::onCallDurationEdited);
    connect(m_checkIntervalField, &SpinEdit::textChanged, this, &MainWindow::onCheckIntervalEdited);
    connect(m_retryEdit, &QLineEdit::textChanged, this, &MainWindow::onRetryEdited);
    connect(m_connectionTimeoutEdit, &QLineEdit::textChanged, this,
            &MainWindow::onConnectionTimeoutEdited);
    connect(m_retryWaitEdit, &QLineEdit::textChanged, this, &MainWindow::onRetryWaitEdited);
    connect(m_pingIntervalEdit, &QLineEdit::textChanged, this, &MainWindow::onPingIntervalEdited);
    connect(m_parallelPingCheckBox, &QCheckBox::toggled, this, &MainWindow::onParallelPingToggled);
    connect(m_alarmScriptEdit, &QLineEdit::textChanged, this, &MainWindow::onAlarmScriptEdited);
    connect(m_modemPortBox, &QComboBox::editTextChanged, this, &MainWindow::onModemPortEdited);
    connect(m_autoStartCheckBox, &QCheckBox::toggled, this, &MainWindow::onAutoStartToggled);
    connect(m_mobileIdCheckBox, &QCheckBox::toggled, this, &MainWindow::onMobileIdToggled);
    connect(m_singleRoomCheckBox, &QCheckBox::toggled, this, &MainWindow::onSingleRoomToggled);
    connect(m_restartPeriodicallyCheckBox, &QCheckBox::toggled, this,
            &MainWindow::onRestartPeriodicallyToggled);
    connect(m_dialCheckBox, &QCheckBox::toggled, this, &MainWindow::onDialToggled);
    connect(m_playSoundCheckBox, &QCheckBox::toggled, this, &MainWindow::onPlaySoundToggled);
    connect(m_classicThemeButton, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onClassicThemeChosen();
    });
    connect(m_darkThemeButton, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onDarkThemeChosen();
    });
    connect(m_trayIcon, &TrayIcon::doubleClicked, this, &MainWindow::onRestoreRequested);
    connect(m_showLogsButton, &QPushButton::clicked, this, &MainWindow::onShowLogsClicked);
    connect(m_aboutButton, &QPushButton::clicked, this, &MainWindow::onAboutClicked);
    connect(m_sendFeedbackButton, &QPushButton::clicked, this, &MainWindow::onSendFeedbackClicked);
    connect(m_alarmScriptBrowseButton, &QPushButton::clicked, this,
            &MainWindow::onBrowseAlarmScriptClicked);
    connect(m_helpButton, &QPushButton::clicked, this, &MainWindow::onHelpClicked);
}

void MainWindow::writeThrough(const std::function<void()>& write)
{
    try {
        write();
        m_writeFailure.reset(); // the file holds every change again: the episode is over
    } catch (const SettingsWriteError& error) {
        reportWriteFailure(error.message());
    }
}

// A number field's text on the way to a number (empty, a lone minus) is not a value: the
// setting keeps its last number, so a check never runs on a half-typed field.
void MainWindow::writeNumber(SettingId id, const QString& text)
{
    if (integerFromText(text))
        writeThrough([&] { m_settings->setText(id, text); });
}

void MainWindow::onUnitAddressesEdited()
{
    writeThrough(
        [&] { m_settings->setLines(SettingId::AcDevices, memoLines(m_unitAddressesEdit)); });
}
void MainWindow::onPingHostsEdited()
{
    writeThrough([&] { m_settings->setLines(SettingId::PingDevices, memoLines(m_pingHostsEdit)); });
}
void MainWindow::onUnitDialListEdited()
{
    writeThrough(
        [&] { m_settings->setLines(SettingId::AcDialNumbers, memoLines(m_unitDialListEdit)); });
}
void MainWindow::onPingDialListEdited()
{
    writeThrough(
        [&] { m_settings->setLines(SettingId::PingDialNumbers, memoLines(m_pingDialListEdit)); });
}
void MainWindow::onAlarmTemperatureEdited()
{
    writeNumber(SettingId::AlarmTemperature, m_alarmTemperatureField->text());
}
void MainWindow::onCallDurationEdited()
{
    writeNumber(SettingId::CallDuration, m_callDurationField->text());
}
void MainWindow::onRetryEdited()
{
    writeNumber(SettingId::Retry, m_retryEdit->text());
}
void MainWindow::onConnectionTimeoutEdited()
{
    writeNumber(SettingId::Timeout, m_connectionTimeoutEdit->text());
}
void MainWindow::onRetryWaitEdited()
{
    writeNumber(SettingId::Wait, m_retryWaitEdit->text());
}
void MainWindow::onAlarmScriptEdited()
{
    writeThrough([&] { m_settings->setText(SettingId::AlarmScript, m_alarmScriptEdit->text()); });
}
void MainWindow::onModemPortEdited()
{
    writeThrough([&] { m_settings->setText(SettingId::ModemPort, m_modemPortBox->currentText()); });
}
void MainWindow::onMobileIdToggled()
{
    // The mobile ID follows the switch itself.
    writeThrough([&] { m_settings->setFlag(SettingId::Mobile, m_mobileIdCheckBox->isChecked()); });
}
void MainWindow::onSingleRoomToggled()
{
    writeThrough(
        [&] { m_settings->setFlag(SettingId::SingleRoom, m_singleRoomCheckBox->isChecked()); });
}
void MainWindow::onRestartPeriodicallyToggled()
{
    writeThrough([&] {
        m_settings->setFlag(SettingId::Restart, m_restartPeriodicallyCheckBox->isChecked());
    });
}
void MainWindow::onDialToggled()
{
    writeThrough([&] { m_settings->setFlag(SettingId::Dial, m_dialCheckBox->isChecked()); });
}
void MainWindow::onPlaySoundToggled()
{
    writeThrough([&] { m_settings->setFlag(SettingId::Play, m_playSoundCheckBox->isChecked()); });
}
void MainWindow::onParallelPingToggled()
{
    writeThrough(
        [&] { m_settings->setFlag(SettingId::ParallelPing, m_parallelPingCheckBox->isChecked()); });
}
void MainWindow::onPingIntervalEdited()
{
    writeNumber(SettingId::PingInterval, m_pingIntervalEdit->text());
}

void MainWindow::onCheckIntervalEdited()
{
    // The countdown follows the interval itself.
    writeNumber(SettingId::CheckInterval, m_checkIntervalField->text());
}

void MainWindow::onClassicThemeChosen()
{
    selectTheme(0);
}

void MainWindow::onDarkThemeChosen()
{
    selectTheme(1);
}

void MainWindow::selectTheme(int index)
{
    writeThrough([&] { m_settings->setInteger(SettingId::Theme, index); });
    applyTheme(index);
}

void MainWindow::applyTheme(int index)
{
    themeIndex = index;
    Theme::apply(index);
    QApplication::processEvents();
    activateWindow();
}

void MainWindow::onAutoStartToggled()
{
    try {
        if (m_autoStartCheckBox->isChecked())
            AutoStart::write(m_programFile);
        else
            AutoStart::remove();
    } catch (const AutoStartError& error) {
        QMessageBox::critical(this, QApplication::applicationName(), error.message());
    }
}

// A failed write of the settings file is said once per episode, until a write succeeds again:
// one box and one red console line, which comes back after each cycle empties the console while
// the episode lasts. Every further keystroke that fails to be stored stays silent; the working
// copy keeps it, and the next write that succeeds stores it.
void MainWindow::reportWriteFailure(const QString& message)
{
    // While the window is being created (a full or read-only disk fails every key's write-back)
    // the first failure is kept and reported once the window exists.
    if (!creationFinished) {
        if (!m_startupWriteFailure)
            m_startupWriteFailure = message;
        return;
    }
    if (m_writeFailure)
        return;
    m_writeFailure = message;
    writeFailureLine();
    showNotice(QMessageBox::Critical, message);
}

void MainWindow::writeFailureLine()
{
    if (m_writeFailure)
        console().addConsoleLine(ConsoleColour::Red,
                                 consoleStamp() + QStringLiteral("> ") + *m_writeFailure);
}

void MainWindow::reportStartupWriteFailure()
{
    if (m_startupWriteFailure)
        reportWriteFailure(*m_startupWriteFailure);
}

// A box that waits for nobody and takes no keystrokes: an unattended start goes on checking
// while it is open, and a user typing into a field goes on typing into it.
void MainWindow::showNotice(QMessageBox::Icon icon, const QString& message)
{
    auto* box =
        new QMessageBox(icon, QApplication::applicationName(), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    QTimer::singleShot(0, box, &QWidget::show);
}
