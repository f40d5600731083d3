#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QAction;
class CheckCycle;
class ConsoleView;
class Discovery;
class MobileId;
class Monitor;
class WindowAlarmOutputs;
class EventConsole;
class HintBar;
class LogList;
class MonitorSettings;
class NotificationsPage;
class SettingsStore;
enum class SettingId;
class SpinEdit;
class TrayIcon;
class WrapButton;

/// The main window: its controls are the user's view of the settings; every change
/// is written through at once. Handlers are named by what the user means and stay thin.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// Runs the creation sequence. "programFile" is the executable the version data,
    /// the data folder and auto-start refer to; "arguments" the command line after it.
    MainWindow(const QString& programFile, const QStringList& arguments, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Values computed once at start-up.
    QString companyName;
    QString productName;
    QString versionText;
    QString appCaption;
    QString dataFolder;
    QString logsFolder;
    bool creationFinished = false;
    int themeIndex = 0;
    /// Seconds until the next check cycle.
    int countdown() const;

    /// The monitor the window shows and drives.
    Monitor& monitor() const { return *m_monitor; }
    MonitorSettings& settings() const;
    EventConsole& console() const;
    LogList& logList() const;
    CheckCycle& cycle() const;
    MobileId& mobileId() const;
    /// The sweeps of the two "Discover Local Devices" buttons.
    Discovery& discovery() const { return *m_discovery; }
    SettingsStore& store() const;

    /// The design size of the client area.
    static constexpr int DesignWidth = 673;
    static constexpr int DesignHeight = 572;

    // Handlers.
    void onUnitAddressesEdited();
    void onPingHostsEdited();
    void onUnitDialListEdited();
    void onPingDialListEdited();
    void onAlarmTemperatureEdited();
    void onCallDurationEdited();
    void onCheckIntervalEdited();
    void onRetryEdited();
    void onConnectionTimeoutEdited();
    void onRetryWaitEdited();
    void onAlarmScriptEdited();
    void onModemPortEdited();
    void onAutoStartToggled();
    void onMobileIdToggled();
    void onSingleRoomToggled();
    void onRestartPeriodicallyToggled();
    void onDialToggled();
    void onPlaySoundToggled();
    void onParallelPingToggled();
    void onPingIntervalEdited();
    void onClassicThemeChosen();
    void onDarkThemeChosen();
    void onManualCheckClicked();
    void onMailTestClicked();
    void onDiscoverUnitsClicked();
    void onDiscoverHostsClicked();
    void onResetToDefaultsChosen();
    void onExitChosen();
    void onTrayOnlineHelpChosen();
    void onOnlineHelpChosen();
    void onHelpClicked();
    void onShowLogsClicked();
    void onAboutClicked();
    void onAboutChosen();
    void onSendFeedbackClicked();
    void onSendFeedbackChosen();
    void onBrowseAlarmScriptClicked();
    /// Shows "text" in the hint bar, after "HINT: ".
    void setHint(const QString& text);
    /// Empties the hint bar (the pointer is over a background or the console).
    void onBackgroundHovered();
    void onStartMinimizedTimeout();
    void onRestoreRequested();
    void onApplicationMinimized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Controls, named by what they hold; their object names are these names without m_.
    QPlainTextEdit* m_unitAddressesEdit = nullptr;
    QPlainTextEdit* m_pingHostsEdit = nullptr;
    QPlainTextEdit* m_unitDialListEdit = nullptr;
    QPlainTextEdit* m_pingDialListEdit = nullptr;
    WrapButton* m_discoverUnitsButton = nullptr;
    WrapButton* m_discoverHostsButton = nullptr;
    QCheckBox* m_singleRoomCheckBox = nullptr;
    SpinEdit* m_alarmTemperatureField = nullptr;
    SpinEdit* m_checkIntervalField = nullptr;
    QLabel* m_countdownLabel = nullptr;
    QLineEdit* m_connectionTimeoutEdit = nullptr;
    QLineEdit* m_retryEdit = nullptr;
    QLineEdit* m_retryWaitEdit = nullptr;
    QLineEdit* m_alarmScriptEdit = nullptr;
    QPushButton* m_alarmScriptBrowseButton = nullptr;
    QCheckBox* m_autoStartCheckBox = nullptr;
    QLabel* m_mobileIdLabel = nullptr;
    QLabel* m_mobileIdBlankLabel = nullptr;
    QCheckBox* m_mobileIdCheckBox = nullptr;
    QCheckBox* m_dialCheckBox = nullptr;
    QTabWidget* m_dialSettingsTabs = nullptr;
    NotificationsPage* m_notificationsPage = nullptr;
    QComboBox* m_modemPortBox = nullptr;
    SpinEdit* m_callDurationField = nullptr;
    QCheckBox* m_parallelPingCheckBox = nullptr;
    QLineEdit* m_pingIntervalEdit = nullptr;
    QCheckBox* m_playSoundCheckBox = nullptr;
    QCheckBox* m_restartPeriodicallyCheckBox = nullptr;
    QRadioButton* m_classicThemeButton = nullptr;
    QRadioButton* m_darkThemeButton = nullptr;
    QPushButton* m_manualCheckButton = nullptr;
    QPushButton* m_showLogsButton = nullptr;
    QPushButton* m_sendFeedbackButton = nullptr;
    QPushButton* m_aboutButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    QLabel* m_hintTitleLabel = nullptr;
    QLabel* m_hintTextLabel = nullptr;
    ConsoleView* m_eventConsole = nullptr;
    QTimer* m_startMinimizedTimer = nullptr;
    QMenu* m_trayMenu = nullptr;
    TrayIcon* m_trayIcon = nullptr;
    // The bands that empty the hint bar where the pointer is over their background.
    QWidget* m_listPanel = nullptr;
    QWidget* m_settingsPanel = nullptr;
    QWidget* m_buttonBar = nullptr;
    HintBar* m_hintBar = nullptr;

    void initialize();
    void buildLayout();
    void buildMenus();
    void connectHandlers();
    void buildHints();
    void openHelp();
    void openAboutBox();
    void openFeedbackWindow();
    void bindMonitor();
    void bindDiscovery();
    void bindNotifications();
    void bindNumberFields();
    void writeNumber(SettingId id, const QString& text);
    void showSetting(SettingId id);
    void selectTheme(int index);
    void applyTheme(int index);
    void applyStoredHeight(int outerHeight);
    void fitStoredHeight();
    void followCountdownVisibility();
    void writeThrough(const std::function<void()>& write);
    void reportWriteFailure(const QString& message);
    void reportStartupWriteFailure();
    void writeFailureLine();
    void showNotice(QMessageBox::Icon icon, const QString& message);

    // The stored outer height, until the window frame is known and the height fits it.
    std::optional<int> m_storedOuterHeight;
    // The height the program itself asked for: reaching it is no change of the user's.
    int m_heightBeingApplied = -1;
    QString m_programFile;
    QStringList m_arguments;
    std::unique_ptr<WindowAlarmOutputs> m_alarmOutputs;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<Discovery> m_discovery;
    MonitorSettings* m_settings = nullptr;
    // The first write that failed while the window was being created, reported once it is.
    std::optional<QString> m_startupWriteFailure;
    // The settings write failure of the episode in progress: said once, until a write succeeds.
    std::optional<QString> m_writeFailure;
};
