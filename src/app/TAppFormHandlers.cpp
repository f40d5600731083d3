// The handlers that write each control through to the settings, auto-start and theme.
#include "app/TAppForm.h"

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


void TAppForm::connectHandlers()
{
    connect(Memo2, &QPlainTextEdit::textChanged, this, &TAppForm::Memo2Change);
    connect(Memo3, &QPlainTextEdit::textChanged, this, &TAppForm::Memo3Change);
    connect(Memo4, &QPlainTextEdit::textChanged, this, &TAppForm::Memo4Change);
    connect(Memo5, &QPlainTextEdit::textChanged, this, &TAppForm::Memo5Change);
    connect(SpinEdit1, &SpinEdit::textChanged, this, &TAppForm::SpinEdit1Change);
    connect(SpinEdit2, &SpinEdit::textChanged, this, &TAppForm::SpinEdit2Change);
    connect(SpinEditInterval, &SpinEdit::textChanged, this, &TAppForm::SpinEditIntervalChange);
    connect(Edit1, &QLineEdit::textChanged, this, &TAppForm::Edit1Change);
    connect(Edit3, &QLineEdit::textChanged, this, &TAppForm::Edit3Change);
    connect(Edit4, &QLineEdit::textChanged, this, &TAppForm::Edit4Change);
    connect(Edit9, &QLineEdit::textChanged, this, &TAppForm::Edit9Change);
    connect(ComboBox1, &QComboBox::editTextChanged, this, &TAppForm::ComboBox1Change);
    connect(CheckBox1, &QCheckBox::toggled, this, &TAppForm::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TAppForm::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TAppForm::CheckBox3Click);
    connect(CheckBox4, &QCheckBox::toggled, this, &TAppForm::CheckBox4Click);
    connect(CheckBoxDial, &QCheckBox::toggled, this, &TAppForm::CheckBoxDialClick);
    connect(CheckBoxPlay, &QCheckBox::toggled, this, &TAppForm::CheckBoxPlayClick);
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton1Click();
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RadioButton2Click();
    });
    connect(TrayIcon1, &TrayIcon::doubleClicked, this, &TAppForm::TrayIcon1DblClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TAppForm::BitBtn2Click);
    connect(Button3, &QPushButton::clicked, this, &TAppForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TAppForm::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TAppForm::Button5Click);
    connect(Button7, &QPushButton::clicked, this, &TAppForm::Button7Click);
}

void TAppForm::writeThrough(const std::function<void()>& write)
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
void TAppForm::writeNumber(SettingId id, const QString& text)
{
    if (integerFromText(text))
        writeThrough([&] { m_settings->setText(id, text); });
}

void TAppForm::Memo2Change()
{
    writeThrough([&] { m_settings->setLines(SettingId::AcDevices, memoLines(Memo2)); });
}
void TAppForm::Memo3Change()
{
    writeThrough([&] { m_settings->setLines(SettingId::PingDevices, memoLines(Memo3)); });
}
void TAppForm::Memo4Change()
{
    writeThrough([&] { m_settings->setLines(SettingId::AcDialNumbers, memoLines(Memo4)); });
}
void TAppForm::Memo5Change()
{
    writeThrough([&] { m_settings->setLines(SettingId::PingDialNumbers, memoLines(Memo5)); });
}
void TAppForm::SpinEdit1Change()
{
    writeNumber(SettingId::AlarmTemperature, SpinEdit1->text());
}
void TAppForm::SpinEdit2Change()
{
    writeNumber(SettingId::CallDuration, SpinEdit2->text());
}
void TAppForm::Edit1Change()
{
    writeNumber(SettingId::Retry, Edit1->text());
}
void TAppForm::Edit3Change()
{
    writeNumber(SettingId::Timeout, Edit3->text());
}
void TAppForm::Edit4Change()
{
    writeNumber(SettingId::Wait, Edit4->text());
}
void TAppForm::Edit9Change()
{
    writeThrough([&] { m_settings->setText(SettingId::AlarmScript, Edit9->text()); });
}
void TAppForm::ComboBox1Change()
{
    writeThrough([&] { m_settings->setText(SettingId::ModemPort, ComboBox1->currentText()); });
}
void TAppForm::CheckBox2Click()
{
    // The mobile ID follows the switch itself.
    writeThrough([&] { m_settings->setFlag(SettingId::Mobile, CheckBox2->isChecked()); });
}
void TAppForm::CheckBox3Click()
{
    writeThrough([&] { m_settings->setFlag(SettingId::SingleRoom, CheckBox3->isChecked()); });
}
void TAppForm::CheckBox4Click()
{
    writeThrough([&] { m_settings->setFlag(SettingId::Restart, CheckBox4->isChecked()); });
}
void TAppForm::CheckBoxDialClick()
{
    writeThrough([&] { m_settings->setFlag(SettingId::Dial, CheckBoxDial->isChecked()); });
}
void TAppForm::CheckBoxPlayClick()
{
    writeThrough([&] { m_settings->setFlag(SettingId::Play, CheckBoxPlay->isChecked()); });
}

void TAppForm::SpinEditIntervalChange()
{
    // The countdown follows the interval itself.
    writeNumber(SettingId::CheckInterval, SpinEditInterval->text());
}

void TAppForm::RadioButton1Click()
{
    selectTheme(0);
}

void TAppForm::RadioButton2Click()
{
    selectTheme(1);
}

void TAppForm::selectTheme(int themeIndex)
{
    writeThrough([&] { m_settings->setInteger(SettingId::Vcl, themeIndex); });
    applyTheme(themeIndex);
}

void TAppForm::applyTheme(int themeIndex)
{
    ThemeIndex = themeIndex;
    Theme::apply(themeIndex);
    QApplication::processEvents();
    activateWindow();
}

void TAppForm::CheckBox1Click()
{
    try {
        if (CheckBox1->isChecked())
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
void TAppForm::reportWriteFailure(const QString& message)
{
    // While the window is being created (a full or read-only disk fails every key's write-back)
    // the first failure is kept and reported once the window exists.
    if (!CreationFinished) {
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

void TAppForm::writeFailureLine()
{
    if (m_writeFailure)
        console().addConsoleLine(ConsoleColour::Red,
                                 consoleStamp() + QStringLiteral("> ") + *m_writeFailure);
}

void TAppForm::reportStartupWriteFailure()
{
    if (m_startupWriteFailure)
        reportWriteFailure(*m_startupWriteFailure);
}

// A box that waits for nobody and takes no keystrokes: an unattended start goes on checking
// while it is open, and a user typing into a field goes on typing into it.
void TAppForm::showNotice(QMessageBox::Icon icon, const QString& message)
{
    auto* box =
        new QMessageBox(icon, QApplication::applicationName(), message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    QTimer::singleShot(0, box, &QWidget::show);
}
