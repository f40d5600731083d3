#include "app/MainWindow.h"

#include "alarm/MobileId.h"
#include "app/ChoiceDialog.h"
#include "app/ConsoleView.h"
#include "app/NotificationsPage.h"
#include "app/Theme.h"
#include "app/TrayIcon.h"
#include "app/widgets/ListMemo.h"
#include "app/widgets/SpinEdit.h"
#include "app/widgets/WholeNumberValidator.h"
#include "app/widgets/WrapButton.h"
#include "app/WindowAlarmOutputs.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "discovery/Discovery.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"
#include "monitor/StartupFolders.h"
#include "platform/AutoStart.h"
#include "platform/Shell.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWriteError.h"
#include "settings/SettingValues.h"
#include "versioninfo/ProgramVersion.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>

#include <climits>
#include <utility>

MainWindow::MainWindow(const QString& programFile, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), m_programFile(programFile), m_arguments(arguments)
{
    buildLayout();
    buildMenus();
    // The design size is the client area's; the menu bar comes on top of it.
    resize(DesignWidth, DesignHeight + menuBar()->sizeHint().height());
    connectHandlers();
    buildHints();
    initialize();
}

MainWindow::~MainWindow()
{
    // A sweep appends to the settings: it ends first. The cycle's workers must be gone (or
    // cancelled) before the alarm outputs are.
    m_discovery.reset();
    m_monitor.reset();
}

MonitorSettings& MainWindow::settings() const
{
    return m_monitor->settings();
}
EventConsole& MainWindow::console() const
{
    return m_monitor->console();
}
LogList& MainWindow::logList() const
{
    return m_monitor->log();
}
CheckCycle& MainWindow::cycle() const
{
    return m_monitor->cycle();
}
MobileId& MainWindow::mobileId() const
{
    return m_monitor->mobileId();
}
SettingsStore& MainWindow::store() const
{
    return m_monitor->store();
}

void MainWindow::initialize()
{
    // Version data of our own file.
    const ProgramVersion version = readProgramVersion(m_programFile);
    companyName = version.companyName;
    productName = version.productName;
    versionText = version.versionText;
    appCaption = companyName + QStringLiteral(" - ") + productName;
    setWindowTitle(appCaption);
    m_trayIcon->setTexts(productName, productName);

    // Auto-start: an existing entry checks the box, which writes it again with our location.
    if (!AutoStart::readCommand().isEmpty())
        m_autoStartCheckBox->setChecked(true);

    const AppFolders folders =
        chooseAppFolders(QFileInfo(m_programFile).absolutePath(), companyName, productName);
    dataFolder = folders.dataFolder;
    logsFolder = folders.logsFolder;

    m_alarmOutputs = std::make_unique<WindowAlarmOutputs>(this);
    Monitor::Paths paths(m_programFile, dataFolder, logsFolder);
    paths.ignoredSettingsFile = folders.ignoredSettingsFile;
    m_monitor = std::make_unique<Monitor>(paths, *m_alarmOutputs);
    m_settings = &m_monitor->settings();
    m_alarmOutputs->setProblemLine([this](const QString& text) {
        m_monitor->console().addConsoleLine(ConsoleColour::Red,
                                            consoleStamp() + QStringLiteral("> ") + text);
    });
    m_discovery = std::make_unique<Discovery>(*m_settings, dataFolder);
    if (const auto failure = m_monitor->startupWriteFailure())
        reportWriteFailure(*failure);
    bindMonitor();

    themeIndex = m_settings->loaded(SettingId::Theme) ? m_settings->integer(SettingId::Theme) : 0;
    if (themeIndex == 1) {
        // Stored already: only shown and applied.
        const QSignalBlocker block(m_darkThemeButton);
        m_darkThemeButton->setChecked(true);
        applyTheme(1);
    } else {
        Theme::apply(0);
    }

    creationFinished = true;
    reportStartupWriteFailure();
    // A settings file kept aside is said in a box as well as on the console.
    if (const std::optional<QString> notice = m_monitor->settingsFileNotice())
        showNotice(QMessageBox::Warning, *notice);

    m_startMinimizedTimer = new QTimer(this);
    m_startMinimizedTimer->setObjectName(QStringLiteral("startMinimizedTimer"));
    m_startMinimizedTimer->setInterval(1);
    connect(m_startMinimizedTimer, &QTimer::timeout, this, &MainWindow::onStartMinimizedTimeout);
    m_startMinimizedTimer->start();
    m_trayIcon->show();
    m_monitor->start();
}

// The controls show the working copy and follow its changes; their own change handlers
// (connectHandlers) write the user's edits into it.
void MainWindow::bindMonitor()
{
    m_eventConsole->bind(m_monitor->console());
    for (const SettingKey& key : settingKeys())
        showSetting(key.id);
    if (m_settings->loaded(SettingId::FormHeight))
        applyStoredHeight(m_settings->integer(SettingId::FormHeight));
    connect(m_settings, &MonitorSettings::changed, this, &MainWindow::showSetting);
    bindNumberFields();

    CheckCycle& cycle = m_monitor->cycle();
    // The label reads "0" until the first tick or a change of the interval; a stored interval
    // counts as one.
    if (m_settings->loaded(SettingId::CheckInterval))
        m_countdownLabel->setText(QString::number(cycle.countdown()));
    connect(&cycle, &CheckCycle::countdownChanged, m_countdownLabel,
            [this](int seconds) { m_countdownLabel->setText(QString::number(seconds)); });
    connect(&cycle, &CheckCycle::manualCheckEnabledChanged, m_manualCheckButton,
            &QWidget::setEnabled);
    m_trayIcon->follow(cycle);
    // The console is emptied at each cycle's start; a settings write failure still in force
    // stays on it.
    connect(&cycle, &CheckCycle::cycleStarted, this, &MainWindow::writeFailureLine);
    connect(m_manualCheckButton, &QPushButton::clicked, this, &MainWindow::onManualCheckClicked);
    connect(&m_monitor->mobileId(), &MobileId::captionChanged, m_mobileIdCheckBox,
            &QCheckBox::setText);

    bindDiscovery();
    bindNotifications();
}

// The "Notifications" tab: each field written at once like the others; the Test button's
// outcome also goes to the console.
void MainWindow::bindNotifications()
{
    connect(m_notificationsPage, &NotificationsPage::fieldEdited, this,
            [this](SettingId id, const QString& text) {
                writeThrough([&] { m_settings->setText(id, text); });
            });
    connect(m_notificationsPage, &NotificationsPage::flagToggled, this,
            [this](SettingId id, bool on) { writeThrough([&] { m_settings->setFlag(id, on); }); });
    connect(m_notificationsPage, &NotificationsPage::testRequested, this,
            &MainWindow::onMailTestClicked);
    connect(m_notificationsPage, &NotificationsPage::testFinished, this,
            [this](const QString& recipients, const QString& failure) {
                if (failure.isEmpty())
                    console().addConsoleLine(
                        ConsoleColour::Lime,
                        consoleStamp() + QStringLiteral("> Test mail sent to %1.").arg(recipients));
                else
                    console().addConsoleLine(ConsoleColour::Red,
                                             consoleStamp() + QStringLiteral("> Mail not sent: ") +
                                                 failure);
            });
}

void MainWindow::onMailTestClicked()
{
    m_notificationsPage->startTest(*m_settings);
}

// The two "Discover Local Devices" buttons. While a sweep runs, the button that started it
// stays enabled and stops it when pressed again, as Escape does while the window is active.
void MainWindow::bindDiscovery()
{
    Discovery* discovery = m_discovery.get();
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey->setObjectName(QStringLiteral("StopDiscoveryShortcut"));
    // Escape is taken only while there is a sweep to stop.
    stopKey->setEnabled(false);
    connect(stopKey, &QShortcut::activated, discovery, &Discovery::stopSweep);

    connect(m_discoverUnitsButton, &QPushButton::clicked, this,
            &MainWindow::onDiscoverUnitsClicked);
    connect(m_discoverHostsButton, &QPushButton::clicked, this,
            &MainWindow::onDiscoverHostsClicked);
    connect(discovery, &Discovery::captionChanged, this,
            [this](int scanMode, const QString& caption) {
                (scanMode == 1 ? m_discoverUnitsButton : m_discoverHostsButton)->setText(caption);
            });
    connect(discovery, &Discovery::buttonsEnabledChanged, this,
            [this, discovery, stopKey](bool enabled) {
                m_discoverUnitsButton->setEnabled(enabled || discovery->scanMode() == 1);
                m_discoverHostsButton->setEnabled(enabled || discovery->scanMode() == 2);
                stopKey->setEnabled(!enabled);
            });
    connect(discovery, &Discovery::sweepStopped, this, [this] {
        console().addConsoleLine(ConsoleColour::Lime,
                                 consoleStamp() + QStringLiteral("> Search stopped."));
    });
    connect(discovery, &Discovery::writeFailed, this, &MainWindow::reportWriteFailure);
    connect(discovery, &Discovery::pageFileFailed, this, [this](const QString& message) {
        console().addConsoleLine(ConsoleColour::Red,
                                 consoleStamp() + QStringLiteral("> ") + message);
    });
}

// The number fields take only what their settings can hold. One left empty, or with a lone
// minus, shows its setting's value again when the user leaves it; until then the setting keeps
// its last number (the handlers store only whole numbers).
void MainWindow::bindNumberFields()
{
    const auto settingText = [this](SettingId id) {
        return [this, id] { return m_settings->text(id); };
    };
    m_alarmTemperatureField->setFallback(settingText(SettingId::AlarmTemperature));
    m_checkIntervalField->setFallback(settingText(SettingId::CheckInterval));
    m_callDurationField->setFallback(settingText(SettingId::CallDuration));
    // Time-out, retry count, wait and ping interval hold whole numbers of 0 or more.
    for (const auto& [field, id] :
         {std::pair{m_connectionTimeoutEdit, SettingId::Timeout},
          std::pair{m_retryEdit, SettingId::Retry}, std::pair{m_retryWaitEdit, SettingId::Wait},
          std::pair{m_pingIntervalEdit, SettingId::PingInterval}}) {
        auto* validator = new WholeNumberValidator(0, INT_MAX, field);
        validator->setFallback(settingText(id));
        field->setValidator(validator);
    }
}

// Puts the working copy's value of one key into its control, without running the control's
// change handler; a control that shows it already is left alone (the caret stays put).
void MainWindow::showSetting(SettingId id)
{
    const auto showText = [&](auto* field, const QString& text) {
        if (field->text() == text)
            return;
        const QSignalBlocker block(field);
        field->setText(text);
    };
    const auto showLines = [&](QPlainTextEdit* memo) {
        const QSignalBlocker block(memo);
        showMemoLines(memo, m_settings->lines(id));
    };
    const auto showFlag = [&](QCheckBox* box) {
        const QSignalBlocker block(box);
        box->setChecked(m_settings->flag(id));
    };
    switch (id) {
    case SettingId::AlarmTemperature:
        return showText(m_alarmTemperatureField, m_settings->text(id));
    case SettingId::CheckInterval:
        return showText(m_checkIntervalField, m_settings->text(id));
    case SettingId::Timeout:
        return showText(m_connectionTimeoutEdit, m_settings->text(id));
    case SettingId::Retry:
        return showText(m_retryEdit, m_settings->text(id));
    case SettingId::Wait:
        return showText(m_retryWaitEdit, m_settings->text(id));
    case SettingId::CallDuration:
        return showText(m_callDurationField, m_settings->text(id));
    case SettingId::AlarmScript:
        return showText(m_alarmScriptEdit, m_settings->text(id));
    case SettingId::ModemPort:
        if (m_modemPortBox->currentText() != m_settings->text(id)) {
            const QSignalBlocker block(m_modemPortBox);
            m_modemPortBox->setEditText(m_settings->text(id));
        }
        return;
    case SettingId::AcDevices:
        return showLines(m_unitAddressesEdit);
    case SettingId::PingDevices:
        return showLines(m_pingHostsEdit);
    case SettingId::AcDialNumbers:
        return showLines(m_unitDialListEdit);
    case SettingId::PingDialNumbers:
        return showLines(m_pingDialListEdit);
    case SettingId::Mobile:
        return showFlag(m_mobileIdCheckBox);
    case SettingId::SingleRoom:
        return showFlag(m_singleRoomCheckBox);
    case SettingId::Restart:
        return showFlag(m_restartPeriodicallyCheckBox);
    case SettingId::Dial:
        return showFlag(m_dialCheckBox);
    case SettingId::Play:
        return showFlag(m_playSoundCheckBox);
    case SettingId::ParallelPing:
        return showFlag(m_parallelPingCheckBox);
    case SettingId::PingInterval:
        return showText(m_pingIntervalEdit, m_settings->text(id));
    case SettingId::FormHeight:
    case SettingId::Theme:
        return; // the window's size and theme are applied by the window itself
    case SettingId::Notify:
    case SettingId::AlertmanagerUrl:
    case SettingId::RoomName:
    case SettingId::MailServer:
    case SettingId::MailFrom:
    case SettingId::MailTo:
    case SettingId::MailUser:
    case SettingId::MailPassword:
        m_notificationsPage->showSetting(*m_settings, id);
        return;
    case SettingId::MailCaFile:
    case SettingId::SnmpUser:
    case SettingId::SnmpAuthProtocol:
    case SettingId::SnmpAuthPassword:
    case SettingId::SnmpPrivacyProtocol:
    case SettingId::SnmpPrivacyPassword:
        return; // no field: only read, at each send or reading
    }
}

int MainWindow::countdown() const
{
    return m_monitor->cycle().countdown();
}

void MainWindow::onManualCheckClicked()
{
    m_monitor->cycle().startManualCheck();
}

void MainWindow::applyStoredHeight(int outerHeight)
{
    m_storedOuterHeight = outerHeight;
    fitStoredHeight();
}

void MainWindow::fitStoredHeight()
{
    if (!m_storedOuterHeight)
        return;
    // The frame's own height is known once the window is on screen; before that it counts 0,
    // and the height is fitted again when the frame shows up.
    const int frame = frameGeometry().height() - height();
    int clientHeight = *m_storedOuterHeight - frame;
    // A stored height outside what a screen can show would leave the window unusable.
    const int minimum = minimumSizeHint().height();
    const QScreen* screen = this->screen();
    const int maximum = screen ? screen->availableGeometry().height() - frame : clientHeight;
    clientHeight = std::max(minimum, std::min(clientHeight, std::max(minimum, maximum)));
    if (frame > 0)
        m_storedOuterHeight.reset();
    if (clientHeight != height() || width() != DesignWidth) {
        m_heightBeingApplied = clientHeight;
        resize(DesignWidth, clientHeight);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitStoredHeight();
    followCountdownVisibility();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    followCountdownVisibility();
}

// The countdown label ticks each second only while it can be seen: hidden in the
// notification area or minimised, the program sleeps until the check is due, and the label
// is brought up to date when the window comes back.
void MainWindow::followCountdownVisibility()
{
    if (m_monitor)
        m_monitor->cycle().setSecondsShown(isVisible() && !isMinimized());
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Window managers add their frame after the window is shown.
    fitStoredHeight();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The first layout when the window is shown is no change of size, and neither is
    // reaching the stored height.
    const bool changed =
        event->oldSize().isValid() && event->oldSize().height() != event->size().height();
    const bool ours = event->size().height() == m_heightBeingApplied;
    m_heightBeingApplied = -1;
    if (creationFinished && changed && !ours) {
        m_storedOuterHeight.reset(); // the user's height wins over a late frame correction
        writeThrough(
            [&] { m_settings->setInteger(SettingId::FormHeight, frameGeometry().height()); });
    }
}

void MainWindow::onResetToDefaultsChosen()
{
    const auto answer =
        showChoiceDialog(this, QStringLiteral("Restart Application?"), QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No, QStringLiteral("Confirmation"),
                         {QStringLiteral("Yes"), QStringLiteral("No")});
    if (answer != QMessageBox::Yes)
        return;
    // The settings are not lost with the reset: they are kept as settings.ini.before-reset
    // (replacing an older copy). Without that copy nothing is deleted.
    const QString settingsFile = dataFolder + QStringLiteral("settings.ini");
    const QString failure =
        SettingsStore::keepCopy(settingsFile, settingsFile + QStringLiteral(".before-reset"));
    if (!failure.isEmpty()) {
        QMessageBox::critical(this, QApplication::applicationName(),
                              QStringLiteral("The settings were not reset: they could not be "
                                             "copied first (%1).")
                                  .arg(failure));
        return;
    }
    // Size changes and a sweep's appends while the program ends must not write the old
    // settings back.
    creationFinished = false;
    m_discovery->stop();
    QFile::remove(settingsFile);
    QApplication::processEvents();
    Shell::instance().startProgram(m_programFile, {});
    QCoreApplication::quit();
}

void MainWindow::onDiscoverUnitsClicked()
{
    m_discovery->sweepIntoUnitList();
}

void MainWindow::onDiscoverHostsClicked()
{
    m_discovery->sweepIntoHostList();
}

void MainWindow::onExitChosen()
{
    QCoreApplication::quit();
}

void MainWindow::onStartMinimizedTimeout()
{
    m_startMinimizedTimer->stop();
    if (!m_arguments.isEmpty() && m_arguments.first() == QStringLiteral("/auto"))
        showMinimized();
}

void MainWindow::onApplicationMinimized()
{
    // Without a notification area the window stays an ordinary minimised window,
    // reachable from the task bar.
    if (!m_trayIcon->available())
        return;
    hide();
    m_trayIcon->showBalloon();
}

void MainWindow::onRestoreRequested()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        followCountdownVisibility();
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, &MainWindow::onApplicationMinimized);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    QCoreApplication::quit();
}
