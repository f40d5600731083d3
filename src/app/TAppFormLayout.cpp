// The main window's controls and their places: five bands from top to bottom.
#include "app/AppIcon.h"
#include "app/ConsoleView.h"
#include "app/TAppForm.h"

#include "settings/SettingValues.h"
#include "app/widgets/SpinEdit.h"
#include "app/widgets/WrapButton.h"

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
// storing a control fit in one expression; buildHints finds controls by these names.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The label has no parent until a layout places it and that layout is installed on a widget.
QLabel* label(const QString& text, const char* name)
{
    return named(new QLabel(text), name);
}

// One entry per line: no wrapping keeps each address or number on one visual line, the always-on
// vertical bar keeps the text width from changing as lines are added, and Tab moves focus instead
// of typing a tab into the list.
QPlainTextEdit* listControl(const char* name)
{
    auto* memo = named(new QPlainTextEdit, name);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setTabChangesFocus(true);
    return memo;
}

// Sizes are in pixels rather than points; the first family installed on the system is used, e.g.
// DejaVu Sans where Tahoma is absent.
QFont pixelFont(const QStringList& families, int pixels, bool bold = false)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The sunken divider placed between the two halves of the list band and of the settings band.
QFrame* verticalLine()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A height above zero fixes the band; zero or less leaves the height to the layout. Every call
// here passes a positive height.
QWidget* band(QLayout* layout, int height, const char* name)
{
    auto* widget = named(new QWidget, name);
    widget->setLayout(layout);
    if (height > 0)
        widget->setFixedHeight(height);
    return widget;
}

} // namespace

// Creates every control, stores it in its member and places it; ownership passes to the window
// once the central widget is set at the end.
void TAppForm::buildLayout()
{
    // The window's default font, which the controls inherit unless given one of their own below.
    setFont(pixelFont({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                       QStringLiteral("Liberation Sans")},
                      11));
    setWindowIcon(appIcon());
    // The family list used for the mobile ID label and both hint-bar labels.
    const QStringList tahoma13 = {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")};

    // Band 1: the lists.
    // The controls start empty: the window fills them from the working copy of the settings,
    // whose key table holds every initial value.
    Memo2 = listControl("Memo2");
    Memo3 = listControl("Memo3");
    Memo4 = listControl("Memo4");
    Memo5 = listControl("Memo5");
    // Both discovery buttons carry the same text; only their object names and places tell them
    // apart.
    Button1 = named(new WrapButton(QStringLiteral("Discover Local Devices")), "Button1");
    Button2 = named(new WrapButton(QStringLiteral("Discover Local Devices")), "Button2");
    for (auto* b : {Button1, Button2})
        b->setFixedWidth(64);
    CheckBox3 = named(new QCheckBox(QStringLiteral("Single Room")), "CheckBox3");
    SpinEdit1 = named(new SpinEdit, "SpinEdit1");
    // The other number fields are not given this call.
    SpinEdit1->setNegativeAllowed(true); // a room may be kept below 0 °C

    // Row 0: the caption spans both columns; row 1: the list, with its discovery button to the
    // right.
    auto* acList = new QGridLayout;
    acList->addWidget(label(QStringLiteral("Air Conditioner IP List:"), "Label3"), 0, 0, 1, 2);
    acList->addWidget(Memo2, 1, 0);
    acList->addWidget(Button1, 1, 1);
    auto* acSide = new QVBoxLayout;
    acSide->addWidget(CheckBox3);
    acSide->addWidget(label(QStringLiteral("Alarm Temperature (°C):"), "Label1"));
    acSide->addWidget(SpinEdit1);
    acSide->addWidget(label(QStringLiteral("Dial List:"), "Label4"));
    acSide->addWidget(Memo4, 1);
    // The side column is as narrow as its "Alarm Temperature" label allows; the list gets the
    // rest, enough for an address with a port ("127.0.0.1:18999").
    auto* left = new QHBoxLayout;
    // Stretch 2:1 gives the list two thirds of this half's width.
    left->addLayout(acList, 2);
    left->addLayout(acSide, 1);

    auto* pingList = new QGridLayout;
    pingList->addWidget(label(QStringLiteral("Ping Hostname List:"), "Label11"), 0, 0, 1, 2);
    pingList->addWidget(Memo3, 1, 0);
    pingList->addWidget(Button2, 1, 1);
    auto* pingSide = new QVBoxLayout;
    pingSide->addWidget(label(QStringLiteral("Dial List:"), "Label5"));
    pingSide->addWidget(Memo5, 1);
    auto* right = new QHBoxLayout;
    // Stretch 5:3 between the ping list and its dial list.
    right->addLayout(pingList, 5);
    right->addLayout(pingSide, 3);

    // The air-conditioner half is a little wider: its side column is wider than the dial list
    // on the ping side.
    auto* lists = new QHBoxLayout;
    lists->setContentsMargins(6, 4, 6, 4);
    // Stretch 8:7 between the halves, with the divider between them.
    lists->addLayout(left, 8);
    lists->addWidget(verticalLine());
    lists->addLayout(right, 7);

    // Band 2: the settings.
    SpinEditInterval = named(new SpinEdit, "SpinEditInterval");
    // The limits are the same constants the settings use for the interval.
    SpinEditInterval->setBounds(CheckIntervalMinimum, CheckIntervalMaximum);
    // Shows the seconds left until the next check; "0" until the first countdown value is shown.
    LabelTime = label(QStringLiteral("0"), "LabelTime");
    LabelTime->setAlignment(Qt::AlignCenter);
    // A fixed size that holds the longest countdown: a tick then repaints the label alone
    // instead of laying out the whole window again.
    LabelTime->setFixedSize(
        std::max(70, LabelTime->fontMetrics().horizontalAdvance(
                         QString::number(CheckIntervalMaximum)) + 8),
        LabelTime->sizeHint().height());
    Edit3 = named(new QLineEdit, "Edit3");
    Edit1 = named(new QLineEdit, "Edit1");
    Edit4 = named(new QLineEdit, "Edit4");
    Edit9 = named(new QLineEdit, "Edit9");
    Button5 = named(new QPushButton, "Button5");
    Button5->setIcon(folderIcon());
    // Narrow, since the button shows only its folder icon and no text.
    Button5->setFixedWidth(28);
    CheckBox1 = named(new QCheckBox(QStringLiteral("Enabled")), "CheckBox1");
    Label6 = label(QStringLiteral("Public Mobile ID:"), "Label6");
    Label12 = label(QString(), "Label12");
    Label12->setFont(pixelFont(tahoma13, 11, true));
    CheckBox2 = named(new QCheckBox(QStringLiteral("Enabled")), "CheckBox2");
    // The mobile ID row starts hidden; the casts give the initializer list one element type. Its
    // place in the grid is kept, so showing it needs no new layout.
    for (QWidget* hidden : {static_cast<QWidget*>(Label6), static_cast<QWidget*>(Label12),
                            static_cast<QWidget*>(CheckBox2)})
        hidden->setVisible(false);

    auto* scriptRow = new QHBoxLayout;
    // A spacing of 2 keeps the browse button right beside the script field.
    scriptRow->setSpacing(2);
    scriptRow->addWidget(Edit9, 1);
    scriptRow->addWidget(Button5);
    auto* mobileRow = new QHBoxLayout;
    mobileRow->addWidget(CheckBox2);
    mobileRow->addWidget(Label12, 1);

    auto* settingsLeft = new QGridLayout;
    settingsLeft->setVerticalSpacing(3);
    // Rows 0 to 6 hold the fields; the stretch on row 7 collects spare height below them.
    settingsLeft->addWidget(label(QStringLiteral("Check Interval (s):"), "Label2"), 0, 0);
    settingsLeft->addWidget(SpinEditInterval, 0, 1);
    settingsLeft->addWidget(LabelTime, 0, 2);
    settingsLeft->addWidget(label(QStringLiteral("Connection Timeout (s):"), "Label15"), 1, 0);
    settingsLeft->addWidget(Edit3, 1, 1);
    settingsLeft->addWidget(label(QStringLiteral("Retry on Failure:"), "Label16"), 2, 0);
    settingsLeft->addWidget(Edit1, 2, 1);
    settingsLeft->addWidget(label(QStringLiteral("Wait before Retry (s):"), "Label17"), 3, 0);
    settingsLeft->addWidget(Edit4, 3, 1);
    settingsLeft->addWidget(label(QStringLiteral("Alarm Script:"), "Label9"), 4, 0);
    // Spans columns 1 and 2, so the script field also uses the width beneath LabelTime.
    settingsLeft->addLayout(scriptRow, 4, 1, 1, 2);
    settingsLeft->addWidget(label(QStringLiteral("Auto-start:"), "Label7"), 5, 0);
    settingsLeft->addWidget(CheckBox1, 5, 1);
    settingsLeft->addWidget(Label6, 6, 0);
    settingsLeft->addLayout(mobileRow, 6, 1, 1, 2);
    settingsLeft->setRowStretch(7, 1);

    CheckBoxDial = named(new QCheckBox(QStringLiteral("Dial Fax/Modem")), "CheckBoxDial");
    ComboBox1 = named(new QComboBox, "ComboBox1");
    // Editable, so a port outside the list can be typed; ComboBox1Change follows the edit text,
    // which a choice from the list also changes.
    ComboBox1->setEditable(true);
    // Nine entries, COM1 to COM9; index 0 (COM1) is the initial choice.
    for (int i = 1; i <= 9; ++i)
        ComboBox1->addItem(QStringLiteral("COM%1").arg(i));
    ComboBox1->setCurrentIndex(0);
    SpinEdit2 = named(new SpinEdit, "SpinEdit2");
    auto* dialGrid = new QGridLayout;
    dialGrid->setContentsMargins(6, 4, 6, 4);
    dialGrid->addWidget(label(QStringLiteral("Modem Port:"), "Label10"), 0, 0);
    dialGrid->addWidget(ComboBox1, 0, 1);
    dialGrid->addWidget(label(QStringLiteral("Call Duration (s):"), "Label8"), 1, 0);
    dialGrid->addWidget(SpinEdit2, 1, 1);
    auto* tabSheet1 = named(new QWidget, "TabSheet1");
    tabSheet1->setLayout(dialGrid);
    PageControl1 = named(new QTabWidget, "PageControl1");
    PageControl1->addTab(tabSheet1, QStringLiteral("Dial Settings"));

    CheckBoxPlay = named(new QCheckBox(QStringLiteral("Play alarm.wav")), "CheckBoxPlay");
    CheckBox4 = named(new QCheckBox(QStringLiteral("Restart Periodically")), "CheckBox4");
    RadioButton1 = named(new QRadioButton(QStringLiteral("Classic")), "RadioButton1");
    RadioButton2 = named(new QRadioButton(QStringLiteral("Dark")), "RadioButton2");
    // Both radio buttons end up with the same parent widget, so they are mutually exclusive;
    // Classic is the one checked at first.
    RadioButton1->setChecked(true);
    auto* themeRow = new QHBoxLayout;
    themeRow->addWidget(label(QStringLiteral("Theme:"), "Label18"));
    themeRow->addWidget(RadioButton1);
    themeRow->addWidget(RadioButton2);
    themeRow->addStretch(1);

    auto* settingsRight = new QVBoxLayout;
    settingsRight->setSpacing(3);
    settingsRight->addWidget(CheckBoxDial);
    settingsRight->addWidget(PageControl1);
    settingsRight->addWidget(CheckBoxPlay);
    settingsRight->addWidget(CheckBox4);
    settingsRight->addLayout(themeRow);
    settingsRight->addStretch(1);

    // The left column is wider so that the alarm script field shows a whole address such as
    // its initial one; the dial settings on the right need less.
    auto* settingsBand = new QHBoxLayout;
    settingsBand->setContentsMargins(6, 4, 6, 4);
    settingsBand->addLayout(settingsLeft, 5);
    settingsBand->addWidget(verticalLine());
    settingsBand->addLayout(settingsRight, 3);

    // Band 3: the event console.
    Memo1 = named(new ConsoleView, "Memo1");

    // Band 4: the buttons.
    BitBtn1 = named(new QPushButton(QStringLiteral("Manual Check")), "BitBtn1");
    BitBtn2 = named(new QPushButton(QStringLiteral("Show Logs...")), "BitBtn2");
    Button4 = named(new QPushButton(QStringLiteral("Send Feedback...")), "Button4");
    Button4->setIcon(feedbackIcon());
    Button3 = named(new QPushButton(QStringLiteral("About...")), "Button3");
    Button3->setIcon(infoIcon());
    Button7 = named(new QPushButton(QStringLiteral("Help...")), "Button7");
    Button7->setIcon(helpIcon());
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 4, 6, 4);
    // Left to right in this order, each at its natural width.
    for (QPushButton* b : {BitBtn1, BitBtn2, Button4, Button3, Button7})
        buttons->addWidget(b);

    // Band 5: the hint bar.
    Label13 = label(QString(), "Label13");
    // Label13 is bold at 13 pixels; Label14 beside it is regular.
    Label13->setFont(pixelFont(tahoma13, 13, true));
    Label14 = label(QString(), "Label14");
    Label14->setFont(pixelFont(tahoma13, 13));
    // Wrapping lets a long hint break into lines inside the band instead of widening the window.
    Label14->setWordWrap(true);
    Label14->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* hints = new QHBoxLayout;
    hints->setContentsMargins(6, 2, 6, 2);
    hints->addWidget(Label13, 0, Qt::AlignVCenter);
    hints->addWidget(Label14, 1);

    auto* bands = new QVBoxLayout;
    bands->setContentsMargins(0, 0, 0, 0);
    // No spacing or margins, so the bands meet edge to edge.
    bands->setSpacing(0);
    // The fixed bands take 168 + 185 + 35 + 41 = 429 pixels; all further height goes to the
    // console.
    m_listPanel = band(lists, 168, "ListPanel");
    m_settingsPanel = band(settingsBand, 185, "SettingsPanel");
    m_buttonBar = band(buttons, 35, "ButtonBar");
    bands->addWidget(m_listPanel);
    bands->addWidget(m_settingsPanel);
    // The console is the only band with a stretch factor, so resizing the window changes its
    // height alone.
    bands->addWidget(Memo1, 1);
    bands->addWidget(m_buttonBar);
    // The hint band has no member of its own; only the three bands stored above are looked up
    // again later.
    bands->addWidget(band(hints, 41, "HintPanel"));
    auto* central = new QWidget;
    central->setLayout(bands);
    // The central widget takes ownership of the whole tree of bands and controls built here.
    setCentralWidget(central);
}
