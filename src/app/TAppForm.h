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
class SettingsStore;
enum class SettingId;
class SpinEdit;
class TrayIcon;
class WrapButton;

/// The main window: its controls are the user's view of the settings; every change
/// is written through at once. Handlers keep their well-known names and stay thin.
class TAppForm : public QMainWindow
{
    Q_OBJECT

public:
    /// Runs the creation sequence. "programFile" is the executable the version data,
    /// the data folder and auto-start refer to; "arguments" the command line after it.
    TAppForm(const QString& programFile, const QStringList& arguments, QWidget* parent = nullptr);
    ~TAppForm() override;

    // Values computed once at start-up.
    QString CompanyName;
    QString ProductName;
    QString VersionText;
    QString AppCaption;
    QString DataFolder;
    QString LogsFolder;
    bool CreationFinished = false;
    int ThemeIndex = 0;
    /// Seconds until the next check cycle.
    int Countdown() const;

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
    void Memo2Change();
    void Memo3Change();
    void Memo4Change();
    void Memo5Change();
    void SpinEdit1Change();
    void SpinEdit2Change();
    void SpinEditIntervalChange();
    void Edit1Change();
    void Edit3Change();
    void Edit4Change();
    void Edit9Change();
    void ComboBox1Change();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBoxDialClick();
    void CheckBoxPlayClick();
    void RadioButton1Click();
    void RadioButton2Click();
    void BitBtn1Click();
    void Button1Click();
    void Button2Click();
    void ResettoDefaults1Click();
    void Exit1Click();
    void Help1Click();
    void Help2Click();
    void Button7Click();
    void BitBtn2Click();
    void Button3Click();
    void About1Click();
    void Button4Click();
    void SendFeedback1Click();
    void Button5Click();
    /// Shows "text" in the hint bar, after "HINT: ".
    void SetHint(const QString& text);
    /// Empties the hint bar (the pointer is over a background or the console).
    void Panel3MouseMove();
    void TimerMinimizeTimer();
    void TrayIcon1DblClick();
    void ApplicationMinimize();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Controls, named as the rest of the program refers to them.
    QPlainTextEdit* Memo2 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    QPlainTextEdit* Memo4 = nullptr;
    QPlainTextEdit* Memo5 = nullptr;
    WrapButton* Button1 = nullptr;
    WrapButton* Button2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    SpinEdit* SpinEdit1 = nullptr;
    SpinEdit* SpinEditInterval = nullptr;
    QLabel* LabelTime = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QPushButton* Button5 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label12 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBoxDial = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    SpinEdit* SpinEdit2 = nullptr;
    QCheckBox* CheckBoxPlay = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button7 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    ConsoleView* Memo1 = nullptr;
    QTimer* TimerMinimize = nullptr;
    QMenu* TrayMenu = nullptr;
    TrayIcon* TrayIcon1 = nullptr;
    // The bands that empty the hint bar where the pointer is over their background.
    QWidget* m_listPanel = nullptr;
    QWidget* m_settingsPanel = nullptr;
    QWidget* m_buttonBar = nullptr;
    HintBar* m_hintBar = nullptr;

    void FormCreate();
    void buildLayout();
    void buildMenus();
    void connectHandlers();
    void buildHints();
    void openHelp();
    void openAboutBox();
    void openFeedbackForm();
    void bindMonitor();
    void bindDiscovery();
    void bindNumberFields();
    void writeNumber(SettingId id, const QString& text);
    void showSetting(SettingId id);
    void selectTheme(int themeIndex);
    void applyTheme(int themeIndex);
    void applyStoredHeight(int outerHeight);
    void fitStoredHeight();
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
