// The hint bar's texts: which control explains itself with which hint, and where the pointer
// empties the bar.
#include "app/HintBar.h"
#include "app/TAppForm.h"

#include <QLabel>

namespace {

// One row of the hint table: every control named in "controls" is given the same text, so a label
// and the field it names explain themselves with one hint.
struct Hint
{
    // Object names as set by the layout's named() helper, not member names; the lookup below
    // resolves each one with findChild.
    std::initializer_list<const char*> controls;
    QString text;
};

} // namespace

// Has to run after buildLayout, because it reads Label13, Label14 and the three band pointers and
// finds every control by the object name the layout gave it.
void TAppForm::buildHints()
{
    // The two empty labels of the bottom band become the hint bar's display.
    m_hintBar = new HintBar(this, Label13, Label14);

    // Kept apart because two places show it: the Label10 row in the table and the enter hint of
    // ComboBox1 below.
    const QString modemPortHint = QStringLiteral(
        "Select the COM port which your fax/modem uses. Required for dialing phones.");
    // Where a text would name another desktop's parts, it says what this one does.
    const Hint hints[] = {
        {{"BitBtn1"}, QStringLiteral("Click to check devices now.")},
        {{"BitBtn2"},
         QStringLiteral("Click to open the folder including log files using the file manager.")},
        {{"Button3"}, QStringLiteral("Click to open About Box.")},
        {{"Button4"}, QStringLiteral("Click to send feedback to developers.")},
        {{"Button7"}, QStringLiteral("Click to open the online help in your web browser.")},
        {{"Label3", "Memo2"},
         QStringLiteral("Enter your Air Conditioner devices' IP addresses here. "
                        "Supperted Device: Emerson Liebert")},
        {{"CheckBox3"},
         QStringLiteral("If you have more than one cooling device and all of them are in a "
                        "single room, you can use the \"Single Room\" checkbox. In this way, one "
                        "single good temperature data is accepted as \"no problem\".")},
        {{"Label1", "SpinEdit1"},
         QStringLiteral("Enter the minimum temperature value which leads alarm.")},
        {{"Label4", "Memo4"},
         QStringLiteral("Enter the phone numbers in case your air conditioners signal high "
                        "temperature. A fax/modem device must be connected to your computer.")},
        {{"Label11", "Memo3"},
         QStringLiteral("Enter the IP addresses of your servers or other IP devices that need "
                        "to be regularly checked.")},
        {{"Label5", "Memo5"},
         QStringLiteral("Enter the phone numbers in case your IP devices alarm. A fax/modem "
                        "device must be connected to your computer.")},
        {{"Label2"}, QStringLiteral("Enter the period between each check in seconds.")},
        {{"Label15", "Edit3"}, QStringLiteral("Enter connection timeout in seconds.")},
        {{"Label16", "Edit1"}, QStringLiteral("Enter how many retry in case of failure.")},
        {{"Label17", "Edit4"}, QStringLiteral("Enter how many seconds to wait before retrying.")},
        {{"Label9", "Edit9"},
         QStringLiteral("Enter the URL of your script in case of alarm. You can send e-mail, "
                        "SMS, etc. using the script.")},
        {{"Label7", "CheckBox1"},
         QStringLiteral("Check if you wish Tocsinel to auto-start at logon.")},
        {{"Label6", "Label12", "CheckBox2"},
         QStringLiteral("You can use your Mobile ID to access Tocsinel on your mobile phone.")},
        {{"CheckBoxDial"},
         QStringLiteral("Check if you wish Tocsinel to dial numbers in the list.")},
        {{"Label10"}, modemPortHint},
        {{"Label8", "SpinEdit2"},
         QStringLiteral("Enter how many seconds to wait until hang-up. Required for dialing "
                        "phones.")},
        {{"CheckBoxPlay"}, QStringLiteral("Check if you wish Tocsinel to play alarm sound.")},
        {{"CheckBox4"}, QStringLiteral("Check if you wish Tocsinel to restart periodically.")},
        {{"Label18", "RadioButton1", "RadioButton2"}, QStringLiteral("Click to change theme.")},
    };
    // findChild searches all descendants by default, so controls nested in bands, layouts and the
    // tab sheet are found. Q_ASSERT_X halts a debug build on a name no child carries and puts that
    // name in its message.
    const auto widget = [this](const char* name) {
        QWidget* found = findChild<QWidget*>(QLatin1String(name));
        Q_ASSERT_X(found, "TAppForm::buildHints", name);
        return found;
    };
    // Each name gets its own registration: the row {"Label1", "SpinEdit1"} registers two widgets
    // with one text, and the theme row registers three.
    for (const Hint& hint : hints) {
        for (const char* name : hint.controls)
            m_hintBar->addHint(widget(name), hint.text);
    }
    // The modem port's list explains itself when the pointer comes onto it.
    m_hintBar->addEnterHint(widget("ComboBox1"), modemPortHint);

    // Controls without a hint of their own, on the panels that clear the bar.
    for (const char* plain :
         {"Button1", "Button2", "Button5", "SpinEditInterval", "LabelTime", "PageControl1"})
        m_hintBar->keepOver(widget(plain));
    // The console is listed with the three background bands; the hint panel itself is not among
    // them.
    for (QWidget* background : {m_listPanel, m_settingsPanel, m_buttonBar, widget("Memo1")})
        m_hintBar->clearOver(background);
}

// Forwards to the bar built in buildHints, so it must not be called before that.
void TAppForm::SetHint(const QString& text)
{
    m_hintBar->setHint(text);
}

// Empties the bar through the same HintBar object.
void TAppForm::Panel3MouseMove()
{
    m_hintBar->clear();
}
