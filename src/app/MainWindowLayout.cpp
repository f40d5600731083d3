// The main window's controls and their places: five bands from top to bottom.
#include "app/AppIcon.h"
#include "app/ConsoleView.h"
#include "app/MainWindow.h"
#include "app/NotificationsPage.h"

#include "app/widgets/SpinEdit.h"
#include "app/widgets/WrapButton.h"
#include "settings/SettingValues.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sets the object name and returns the same pointer with its own type, so creating, naming and
// storing a widget fit in one expression; these names are the ones buildHints looks up with
// findChild.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A plain label with no buddy, used where no field follows, such as the theme and auto-start
// captions and the hint labels.
QLabel* label(const QString& text, const char* name)
{
    return named(new QLabel(text), name);
}

// A field's label: its text is the field's accessible name (a screen reader says it, and the
// accessibility bus names the field by it).
QLabel* fieldLabel(const QString& text, const char* name, QWidget* field)
{
    QLabel* caption = label(text, name);
    // None of the captions here contains an ampersand, so the buddy link gives no keyboard
    // shortcut; it serves the field's accessible name.
    caption->setBuddy(field);
    return caption;
}

// Every list control takes one entry per line: with wrapping off, a long address stays on one line
// and scrolls sideways instead of looking like two entries. The vertical bar is always shown so
// the text area keeps one width whether the list is short or long, and Tab leaves the control
// rather than typing a tab character into the list.
QPlainTextEdit* listControl(const char* name)
{
    auto* memo = named(new QPlainTextEdit, name);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setTabChangesFocus(true);
    return memo;
}

// Families are tried in the order given, so a desktop without the first font falls back to the
// next; a pixel size keeps the text the same number of pixels tall whatever the screen's
// resolution.
QFont pixelFont(const QStringList& families, int pixels, bool bold = false)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFrame* verticalLine()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A height above zero fixes the band's height; zero or less leaves it free. Every band built here
// is given a positive height, so only the console, which is not a band, grows with the window.
QWidget* band(QLayout* layout, int height, const char* name)
{
    auto* widget = named(new QWidget, name);
    widget->setLayout(layout);
    if (height > 0)
        widget->setFixedHeight(height);
    return widget;
}

} // namespace

void MainWindow::buildLayout()
{
    // The window's font is inherited by every control that sets none of its own, so all plain
    // labels and fields are 11 pixels tall.
    setFont(pixelFont({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                       QStringLiteral("Liberation Sans")},
                      11));
    setWindowIcon(appIcon());
    // The family list for the bolder fonts: the mobile ID label at 11 pixels and both hint labels
    // at 13.
    const QStringList tahoma13 = {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")};

    // Band 1: the lists.
    // The controls start empty: the window fills them from the working copy of the settings,
    // whose key table holds every initial value.
    m_unitAddressesEdit = listControl("unitAddressesEdit");
    m_pingHostsEdit = listControl("pingHostsEdit");
    m_unitDialListEdit = listControl("unitDialListEdit");
    m_pingDialListEdit = listControl("pingDialListEdit");
    m_discoverUnitsButton =
        named(new WrapButton(QStringLiteral("Discover Local Devices")), "discoverUnitsButton");
    m_discoverHostsButton =
        named(new WrapButton(QStringLiteral("Discover Local Devices")), "discoverHostsButton");
    // Both discovery buttons get one fixed width, so the two halves of the band line up alike
    // whatever their text's length.
    for (auto* b : {m_discoverUnitsButton, m_discoverHostsButton})
        b->setFixedWidth(64);
    m_singleRoomCheckBox =
        named(new QCheckBox(QStringLiteral("Single Room")), "singleRoomCheckBox");
    m_alarmTemperatureField = named(new SpinEdit, "alarmTemperatureField");
    m_alarmTemperatureField->setNegativeAllowed(true); // a room may be kept below 0 °C

    // Row 0 holds the caption across both columns; row 1 holds the list and its discovery button
    // side by side.
    auto* acList = new QGridLayout;
    acList->addWidget(fieldLabel(QStringLiteral("Air Conditioner IP List:"), "unitAddressesLabel",
                                 m_unitAddressesEdit),
                      0, 0, 1, 2);
    acList->addWidget(m_unitAddressesEdit, 1, 0);
    acList->addWidget(m_discoverUnitsButton, 1, 1);
    auto* acSide = new QVBoxLayout;
    acSide->addWidget(m_singleRoomCheckBox);
    acSide->addWidget(fieldLabel(QStringLiteral("Alarm Temperature (°C):"), "alarmTemperatureLabel",
                                 m_alarmTemperatureField));
    acSide->addWidget(m_alarmTemperatureField);
    acSide->addWidget(
        fieldLabel(QStringLiteral("Dial List:"), "unitDialListLabel", m_unitDialListEdit));
    // A stretch of 1 gives the dial list all height the column has left after the check box, the
    // temperature and their labels.
    acSide->addWidget(m_unitDialListEdit, 1);
    // The side column is as narrow as its "Alarm Temperature" label allows; the list gets the
    // rest, enough for an address with a port ("127.0.0.1:18999").
    auto* left = new QHBoxLayout;
    left->addLayout(acList, 2);
    left->addLayout(acSide, 1);

    auto* pingList = new QGridLayout;
    pingList->addWidget(
        fieldLabel(QStringLiteral("Ping Hostname List:"), "pingHostsLabel", m_pingHostsEdit), 0, 0,
        1, 2);
    pingList->addWidget(m_pingHostsEdit, 1, 0);
    pingList->addWidget(m_discoverHostsButton, 1, 1);
    auto* pingSide = new QVBoxLayout;
    pingSide->addWidget(
        fieldLabel(QStringLiteral("Dial List:"), "pingDialListLabel", m_pingDialListEdit));
    pingSide->addWidget(m_pingDialListEdit, 1);
    auto* right = new QHBoxLayout;
    // The ping list takes five parts of this half's width and its dial list three.
    right->addLayout(pingList, 5);
    right->addLayout(pingSide, 3);

    // The air-conditioner half is a little wider: its side column is wider than the dial list
    // on the ping side.
    auto* lists = new QHBoxLayout;
    // The line between the halves takes its own width; the halves share the rest eight parts to
    // seven.
    lists->setContentsMargins(6, 4, 6, 4);
    lists->addLayout(left, 8);
    lists->addWidget(verticalLine());
    lists->addLayout(right, 7);

    // Band 2: the settings.
    m_checkIntervalField = named(new SpinEdit, "checkIntervalField");
    // The field's bounds come from the same constants the countdown width below is measured
    // against.
    m_checkIntervalField->setBounds(CheckIntervalMinimum, CheckIntervalMaximum);
    m_countdownLabel = label(QStringLiteral("0"), "countdownLabel");
    m_countdownLabel->setAlignment(Qt::AlignCenter);
    // A fixed size that holds the longest countdown: a tick then repaints the label alone
    // instead of laying out the whole window again.
    m_countdownLabel->setFixedSize(std::max(70, m_countdownLabel->fontMetrics().horizontalAdvance(
                                                    QString::number(CheckIntervalMaximum)) +
                                                    8),
                                   m_countdownLabel->sizeHint().height());
    m_connectionTimeoutEdit = named(new QLineEdit, "connectionTimeoutEdit");
    m_retryEdit = named(new QLineEdit, "retryEdit");
    m_retryWaitEdit = named(new QLineEdit, "retryWaitEdit");
    m_alarmScriptEdit = named(new QLineEdit, "alarmScriptEdit");
    m_alarmScriptBrowseButton = named(new QPushButton, "alarmScriptBrowseButton");
    // The button shows only a folder: its name says what it does.
    m_alarmScriptBrowseButton->setAccessibleName(QStringLiteral("Choose Alarm Script File"));
    m_alarmScriptBrowseButton->setIcon(folderIcon());
    // 28 pixels holds the folder icon alone, so the text field beside it keeps all other width of
    // its row.
    m_alarmScriptBrowseButton->setFixedWidth(28);
    m_autoStartCheckBox = named(new QCheckBox(QStringLiteral("Enabled")), "autoStartCheckBox");
    m_mobileIdLabel = label(QStringLiteral("Public Mobile ID:"), "mobileIdLabel");
    m_mobileIdBlankLabel = label(QString(), "mobileIdBlankLabel");
    m_mobileIdBlankLabel->setFont(pixelFont(tahoma13, 11, true));
    m_mobileIdCheckBox = named(new QCheckBox(QStringLiteral("Enabled")), "mobileIdCheckBox");
    // The casts give the list one element type, since a braced list of QLabel and QCheckBox
    // pointers cannot deduce a single type. The mobile ID row starts hidden; its check box is
    // still wired to the Mobile setting by connectHandlers.
    for (QWidget* hidden :
         {static_cast<QWidget*>(m_mobileIdLabel), static_cast<QWidget*>(m_mobileIdBlankLabel),
          static_cast<QWidget*>(m_mobileIdCheckBox)})
        hidden->setVisible(false);

    auto* scriptRow = new QHBoxLayout;
    // A spacing of 2 pixels keeps the browse button close to the field it fills.
    scriptRow->setSpacing(2);
    scriptRow->addWidget(m_alarmScriptEdit, 1);
    scriptRow->addWidget(m_alarmScriptBrowseButton);
    auto* mobileRow = new QHBoxLayout;
    mobileRow->addWidget(m_mobileIdCheckBox);
    mobileRow->addWidget(m_mobileIdBlankLabel, 1);

    // Rows 0 to 6 hold the settings; column 2 holds the countdown in row 0, and the script and
    // mobile rows span columns 1 and 2.
    auto* settingsLeft = new QGridLayout;
    settingsLeft->setVerticalSpacing(3);
    settingsLeft->addWidget(fieldLabel(QStringLiteral("Check Interval (s):"), "checkIntervalLabel",
                                       m_checkIntervalField),
                            0, 0);
    settingsLeft->addWidget(m_checkIntervalField, 0, 1);
    settingsLeft->addWidget(m_countdownLabel, 0, 2);
    settingsLeft->addWidget(fieldLabel(QStringLiteral("Connection Timeout (s):"),
                                       "connectionTimeoutLabel", m_connectionTimeoutEdit),
                            1, 0);
    settingsLeft->addWidget(m_connectionTimeoutEdit, 1, 1);
    settingsLeft->addWidget(
        fieldLabel(QStringLiteral("Retry on Failure:"), "retryLabel", m_retryEdit), 2, 0);
    settingsLeft->addWidget(m_retryEdit, 2, 1);
    settingsLeft->addWidget(
        fieldLabel(QStringLiteral("Wait before Retry (s):"), "retryWaitLabel", m_retryWaitEdit), 3,
        0);
    settingsLeft->addWidget(m_retryWaitEdit, 3, 1);
    settingsLeft->addWidget(
        fieldLabel(QStringLiteral("Alarm Script:"), "alarmScriptLabel", m_alarmScriptEdit), 4, 0);
    settingsLeft->addLayout(scriptRow, 4, 1, 1, 2);
    settingsLeft->addWidget(label(QStringLiteral("Auto-start:"), "autoStartLabel"), 5, 0);
    settingsLeft->addWidget(m_autoStartCheckBox, 5, 1);
    settingsLeft->addWidget(m_mobileIdLabel, 6, 0);
    settingsLeft->addLayout(mobileRow, 6, 1, 1, 2);
    // The empty row 7 takes all spare height, so the rows stay packed at the top of the band.
    settingsLeft->setRowStretch(7, 1);

    m_dialCheckBox = named(new QCheckBox(QStringLiteral("Dial Fax/Modem")), "dialCheckBox");
    m_modemPortBox = named(new QComboBox, "modemPortBox");
    // Editable so a port outside COM1 to COM9 can be typed; the typed text reaches the setting
    // through editTextChanged in connectHandlers.
    m_modemPortBox->setEditable(true);
    for (int i = 1; i <= 9; ++i)
        m_modemPortBox->addItem(QStringLiteral("COM%1").arg(i));
    m_modemPortBox->setCurrentIndex(0);
    m_callDurationField = named(new SpinEdit, "callDurationField");
    auto* dialGrid = new QGridLayout;
    dialGrid->setContentsMargins(6, 4, 6, 4);
    dialGrid->addWidget(fieldLabel(QStringLiteral("Modem Port:"), "modemPortLabel", m_modemPortBox),
                        0, 0);
    dialGrid->addWidget(m_modemPortBox, 0, 1);
    dialGrid->addWidget(
        fieldLabel(QStringLiteral("Call Duration (s):"), "callDurationLabel", m_callDurationField),
        1, 0);
    dialGrid->addWidget(m_callDurationField, 1, 1);
    auto* dialSettingsPage = named(new QWidget, "dialSettingsPage");
    dialSettingsPage->setLayout(dialGrid);
    // The object name says dial settings, but the widget holds three pages in this order:
    // dialling, notifications and, added below, ping settings.
    m_dialSettingsTabs = named(new QTabWidget, "dialSettingsTabs");
    m_dialSettingsTabs->addTab(dialSettingsPage, QStringLiteral("Dial Settings"));
    m_notificationsPage = new NotificationsPage;
    m_dialSettingsTabs->addTab(m_notificationsPage, QStringLiteral("Notifications"));

    // The all-at-once ping check and its pacing, on a page of their own beside the dialling.
    m_parallelPingCheckBox =
        named(new QCheckBox(QStringLiteral("Ping all hosts at once")), "parallelPingCheckBox");
    // A plain line edit with no bounds; its text reaches the setting only when it reads as an
    // integer, through writeNumber.
    m_pingIntervalEdit = named(new QLineEdit, "pingIntervalEdit");
    auto* pingGrid = new QGridLayout;
    pingGrid->setContentsMargins(6, 4, 6, 4);
    pingGrid->addWidget(m_parallelPingCheckBox, 0, 0, 1, 2);
    pingGrid->addWidget(
        fieldLabel(QStringLiteral("Ping Interval (ms):"), "pingIntervalLabel", m_pingIntervalEdit),
        1, 0);
    pingGrid->addWidget(m_pingIntervalEdit, 1, 1);
    auto* pingSettingsPage = named(new QWidget, "pingSettingsPage");
    pingSettingsPage->setLayout(pingGrid);
    m_dialSettingsTabs->addTab(pingSettingsPage, QStringLiteral("Ping Settings"));

    m_playSoundCheckBox =
        named(new QCheckBox(QStringLiteral("Play alarm.wav")), "playSoundCheckBox");
    m_restartPeriodicallyCheckBox =
        named(new QCheckBox(QStringLiteral("Restart Periodically")), "restartPeriodicallyCheckBox");
    m_classicThemeButton = named(new QRadioButton(QStringLiteral("Classic")), "classicThemeButton");
    m_darkThemeButton = named(new QRadioButton(QStringLiteral("Dark")), "darkThemeButton");
    // Classic starts checked; the two radio buttons share a parent once laid out, so checking one
    // unchecks the other.
    m_classicThemeButton->setChecked(true);
    auto* themeRow = new QHBoxLayout;
    themeRow->addWidget(label(QStringLiteral("Theme:"), "themeLabel"));
    themeRow->addWidget(m_classicThemeButton);
    themeRow->addWidget(m_darkThemeButton);
    themeRow->addStretch(1);

    auto* settingsRight = new QVBoxLayout;
    settingsRight->setSpacing(3);
    settingsRight->addWidget(m_dialCheckBox);
    settingsRight->addWidget(m_dialSettingsTabs);
    settingsRight->addWidget(m_playSoundCheckBox);
    settingsRight->addWidget(m_restartPeriodicallyCheckBox);
    settingsRight->addLayout(themeRow);
    // The stretch at the end keeps the right column's items at the top, like the row stretch on
    // the left.
    settingsRight->addStretch(1);

    // The left column is wider so that the alarm script field shows a whole address such as
    // its initial one; the dial settings on the right need less.
    auto* settingsBand = new QHBoxLayout;
    settingsBand->setContentsMargins(6, 4, 6, 4);
    settingsBand->addLayout(settingsLeft, 5);
    settingsBand->addWidget(verticalLine());
    // Five parts of width for the left column and three for the right, with the separator between.
    settingsBand->addLayout(settingsRight, 3);

    // Band 3: the event console.
    m_eventConsole = named(new ConsoleView, "eventConsole");
    // The console has no caption to borrow a name from, so it is given one for screen readers.
    m_eventConsole->setAccessibleName(QStringLiteral("Event Console"));

    // Band 4: the buttons.
    m_manualCheckButton =
        named(new QPushButton(QStringLiteral("Manual Check")), "manualCheckButton");
    m_showLogsButton = named(new QPushButton(QStringLiteral("Show Logs...")), "showLogsButton");
    m_sendFeedbackButton =
        named(new QPushButton(QStringLiteral("Send Feedback...")), "sendFeedbackButton");
    m_sendFeedbackButton->setIcon(feedbackIcon());
    m_aboutButton = named(new QPushButton(QStringLiteral("About...")), "aboutButton");
    m_aboutButton->setIcon(infoIcon());
    m_helpButton = named(new QPushButton(QStringLiteral("Help...")), "helpButton");
    m_helpButton->setIcon(helpIcon());
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 4, 6, 4);
    // The buttons are added with no stretch factors, so the bar divides its width among them.
    for (QPushButton* b :
         {m_manualCheckButton, m_showLogsButton, m_sendFeedbackButton, m_aboutButton, m_helpButton})
        buttons->addWidget(b);

    // Band 5: the hint bar.
    m_hintTitleLabel = label(QString(), "hintTitleLabel");
    m_hintTitleLabel->setFont(pixelFont(tahoma13, 13, true));
    m_hintTextLabel = label(QString(), "hintTextLabel");
    m_hintTextLabel->setFont(pixelFont(tahoma13, 13));
    m_hintTextLabel->setWordWrap(true);
    m_hintTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* hints = new QHBoxLayout;
    hints->setContentsMargins(6, 2, 6, 2);
    hints->addWidget(m_hintTitleLabel, 0, Qt::AlignVCenter);
    // The title keeps the width of its text and the text label takes the rest, wrapping within it;
    // a fixed 41-pixel band leaves room for about two lines at 13 pixels.
    hints->addWidget(m_hintTextLabel, 1);

    auto* bands = new QVBoxLayout;
    bands->setContentsMargins(0, 0, 0, 0);
    // No margins or spacing, so the bands touch and their own margins alone set the gaps.
    bands->setSpacing(0);
    // The four fixed bands take 168 + 185 + 35 + 41 = 429 pixels; the console, with stretch 1,
    // takes all the height above that.
    m_listPanel = band(lists, 168, "ListPanel");
    m_settingsPanel = band(settingsBand, 185, "SettingsPanel");
    m_buttonBar = band(buttons, 35, "ButtonBar");
    bands->addWidget(m_listPanel);
    bands->addWidget(m_settingsPanel);
    bands->addWidget(m_eventConsole, 1);
    bands->addWidget(m_buttonBar);
    // Unlike the other three bands, the hint panel is not kept in a member, so buildHints cannot
    // register it as a background.
    bands->addWidget(band(hints, 41, "HintPanel"));
    auto* central = new QWidget;
    central->setLayout(bands);
    setCentralWidget(central);
}
