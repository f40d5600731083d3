#include "app/TAppForm.h"

#include "alarm/MobileId.h"
#include "app/ChoiceDialog.h"
#include "app/ConsoleView.h"
#include "app/StartupFolders.h"
#include "app/Theme.h"
#include "app/TrayIcon.h"
#include "app/widgets/SpinEdit.h"
#include "app/WindowAlarmOutputs.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "net/MakerService.h"
#include "platform/AutoStart.h"
#include "platform/Shell.h"
#include "settings/ListCodec.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWriteError.h"
#include "settings/SettingValues.h"
#include "versioninfo/VersionInfo.h"
#include "versioninfo/VersionInfoError.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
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
#include <QShowEvent>
#include <QTimer>

namespace {

void setMemoLines(QPlainTextEdit* memo, const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    memo->setPlainText(text);
}

} // namespace

TAppForm::TAppForm(const QString& programFile, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), m_programFile(programFile), m_arguments(arguments),
      m_store(std::make_unique<SettingsStore>()),
      m_settings(std::make_unique<MonitorSettings>(*m_store)),
      m_console(std::make_unique<EventConsole>()), m_logList(std::make_unique<LogList>())
{
    buildLayout();
    buildMenus();
    // The design size is the client area's; the menu bar comes on top of it.
    resize(DesignWidth, DesignHeight + menuBar()->sizeHint().height());
    connectHandlers();
    FormCreate();
}

TAppForm::~TAppForm()
{
    // The cycle's workers must be gone (or cancelled) before the settings and the console are.
    delete m_cycle;
}

void TAppForm::FormCreate()
{
    // Version data of our own file.
    TEXEVersionData version;
    try {
        ReadVersionData(m_programFile, version);
    } catch (const std::exception&) {
        // Our own file always carries the block; fall back to the built-in names all the same.
    }
    CompanyName = version.CompanyName.isEmpty() ? QStringLiteral(TOCSINEL_COMPANY_NAME_TEXT)
                                                : version.CompanyName;
    ProductName = version.ProductName.isEmpty() ? QStringLiteral(TOCSINEL_PRODUCT_NAME_TEXT)
                                                : version.ProductName;
    VersionText = VersionTextFrom(FileVersionMS(m_programFile));
    AppCaption = CompanyName + QStringLiteral(" - ") + ProductName;
    setWindowTitle(AppCaption);
    TrayIcon1->setTexts(ProductName, ProductName);

    // Auto-start: an existing entry checks the box, which writes it again with our location.
    if (!AutoStart::ReadCommand().isEmpty())
        CheckBox1->setChecked(true);

    const AppFolders folders =
        ChooseAppFolders(QFileInfo(m_programFile).absolutePath(), CompanyName, ProductName);
    DataFolder = folders.dataFolder;
    LogsFolder = folders.logsFolder;

    m_store->open(DataFolder + QStringLiteral("settings.ini"));
    m_logList->load(LogsFolder + QStringLiteral("log.txt"));
    createMonitor();
    loadSettings();
    m_cycle->setCountdownToInterval();

    ThemeIndex = 0;
    if (m_store->hasKey(SettingsSection, settingName(SettingId::Vcl)))
        ThemeIndex = m_store->readInteger(SettingsSection, settingName(SettingId::Vcl), 0);
    if (ThemeIndex == 1)
        RadioButton2->setChecked(true);
    else
        Theme::Apply(0);

    CreationFinished = true;
    reportStartupWriteFailure();

    TimerMinimize = new QTimer(this);
    TimerMinimize->setInterval(1);
    connect(TimerMinimize, &QTimer::timeout, this, &TAppForm::TimerMinimizeTimer);
    TimerMinimize->start();
    TrayIcon1->show();
    m_cycle->start();
}

void TAppForm::createMonitor()
{
    // A site may point the mobile relay at its own service; the key is only read, never written.
    const QString serviceHostKey = QStringLiteral("Service Host");
    const QString serviceHost = m_store->hasKey(SettingsSection, serviceHostKey)
                                    ? m_store->readString(SettingsSection, serviceHostKey).trimmed()
                                    : DefaultServiceHost;
    m_alarmOutputs = std::make_unique<WindowAlarmOutputs>(this);
    m_mobileId = new MobileId(*m_settings, serviceHost, this);
    connect(m_mobileId, &MobileId::captionChanged, CheckBox2, &QCheckBox::setText);
    m_cycle = new CheckCycle(*m_settings, *m_console, *m_logList, *m_alarmOutputs, *m_mobileId,
                             DataFolder, m_programFile, this);
    connect(m_cycle, &CheckCycle::countdownChanged, LabelTime,
            [this](int seconds) { LabelTime->setText(QString::number(seconds)); });
    connect(m_cycle, &CheckCycle::manualCheckEnabledChanged, BitBtn1, &QWidget::setEnabled);
    connect(BitBtn1, &QPushButton::clicked, this, &TAppForm::BitBtn1Click);
}

int TAppForm::Countdown() const
{
    return m_cycle->Countdown();
}

void TAppForm::BitBtn1Click()
{
    m_cycle->BitBtn1Click();
}

void TAppForm::loadSettings()
{
    const QString section = SettingsSection.toString();
    for (const SettingKey& key : settingKeys()) {
        if (!m_store->hasKey(section, key.name) || key.id == SettingId::Vcl)
            continue;
        const QString stored = m_store->readString(section, key.name);
        switch (key.id) {
        case SettingId::AlarmTemperature: {
            const QSignalBlocker block(SpinEdit1);
            SpinEdit1->setText(stored);
            SpinEdit1Change();
            break;
        }
        case SettingId::CheckInterval: {
            const QSignalBlocker block(SpinEditInterval);
            SpinEditInterval->setValue(m_store->readInteger(section, key.name, key.readDefault));
            SpinEditIntervalChange();
            break;
        }
        case SettingId::Timeout:
            Edit3->setText(stored);
            break;
        case SettingId::Retry:
            Edit1->setText(stored);
            break;
        case SettingId::Wait:
            Edit4->setText(stored);
            break;
        case SettingId::CallDuration: {
            const QSignalBlocker block(SpinEdit2);
            if (const auto value = integerFromText(stored)) {
                SpinEdit2->setValue(*value);
                SpinEdit2Change();
            } else {
                // Not a whole number: shown as it stands (the dialer counts it as 0), and the
                // stored text stays as typed until the user changes the field.
                SpinEdit2->setText(stored);
            }
            break;
        }
        case SettingId::AlarmScript:
            Edit9->setText(stored);
            break;
        case SettingId::ModemPort:
            ComboBox1->setEditText(stored);
            break;
        case SettingId::FormHeight:
            applyStoredHeight(m_store->readInteger(section, key.name, key.readDefault));
            break;
        case SettingId::AcDevices:
            setMemoLines(Memo2, decodeList(stored));
            break;
        case SettingId::PingDevices:
            setMemoLines(Memo3, decodeList(stored));
            break;
        case SettingId::AcDialNumbers:
            setMemoLines(Memo4, decodeList(stored));
            break;
        case SettingId::PingDialNumbers:
            setMemoLines(Memo5, decodeList(stored));
            break;
        case SettingId::Mobile:
            CheckBox2->setChecked(flagFromText(stored, false));
            break;
        case SettingId::SingleRoom:
            CheckBox3->setChecked(flagFromText(stored, false));
            break;
        case SettingId::Restart:
            CheckBox4->setChecked(flagFromText(stored, false));
            break;
        case SettingId::Dial:
            CheckBoxDial->setChecked(flagFromText(stored, false));
            break;
        case SettingId::Play:
            CheckBoxPlay->setChecked(flagFromText(stored, true));
            break;
        case SettingId::Vcl:
            break;
        }
    }
}

void TAppForm::applyStoredHeight(int outerHeight)
{
    m_storedOuterHeight = outerHeight;
    fitStoredHeight();
}

void TAppForm::fitStoredHeight()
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

void TAppForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitStoredHeight();
}

void TAppForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Window managers add their frame after the window is shown.
    fitStoredHeight();
}

void TAppForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The first layout when the window is shown is no change of size, and neither is
    // reaching the stored height.
    const bool changed =
        event->oldSize().isValid() && event->oldSize().height() != event->size().height();
    const bool ours = event->size().height() == m_heightBeingApplied;
    m_heightBeingApplied = -1;
    if (CreationFinished && changed && !ours) {
        m_storedOuterHeight.reset(); // the user's height wins over a late frame correction
        writeThrough(
            [&] { m_settings->setInteger(SettingId::FormHeight, frameGeometry().height()); });
    }
}

void TAppForm::ResettoDefaults1Click()
{
    const auto answer =
        ShowChoiceDialog(this, QStringLiteral("Restart Application?"), QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No, QStringLiteral("Confirmation"),
                         {QStringLiteral("Yes"), QStringLiteral("No")});
    if (answer != QMessageBox::Yes)
        return;
    // Size changes while the program ends must not write the old settings back.
    CreationFinished = false;
    QFile::remove(DataFolder + QStringLiteral("settings.ini"));
    QApplication::processEvents();
    Shell::instance().startProgram(m_programFile, {});
    QCoreApplication::quit();
}

void TAppForm::Exit1Click()
{
    QCoreApplication::quit();
}

void TAppForm::TimerMinimizeTimer()
{
    TimerMinimize->stop();
    if (!m_arguments.isEmpty() && m_arguments.first() == QStringLiteral("/auto"))
        showMinimized();
}

void TAppForm::ApplicationMinimize()
{
    // Without a notification area the window stays an ordinary minimised window,
    // reachable from the task bar.
    if (!TrayIcon1->available())
        return;
    hide();
    TrayIcon1->showBalloon();
}

void TAppForm::TrayIcon1DblClick()
{
    showNormal();
    raise();
    activateWindow();
}

void TAppForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, &TAppForm::ApplicationMinimize);
}

void TAppForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    QCoreApplication::quit();
}
