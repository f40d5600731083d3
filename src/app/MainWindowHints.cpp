// The hint bar's texts: which control explains itself with which hint, and where the pointer
// empties the bar.
#include "app/HintBar.h"
#include "app/MainWindow.h"

#include <QLabel>

namespace {

// One row of the hint table: every control named in controls shows the same text, so a field and
// its label read alike wherever the pointer lands on either of them.
struct Hint
{
    // Object names as given to the widgets in buildLayout; a name that matches no child trips the
    // assertion in the lookup below, so a rename on one side must be made on the other too.
    std::initializer_list<const char*> controls;
    QString text;
};

} // namespace

// Must run after buildLayout: it reads the two hint labels and the three panels that buildLayout
// stores, and finds every control by the object name buildLayout gave it, so before that the
// labels are null and every lookup fails.
void MainWindow::buildHints()
{
    // The bar is handed the two labels of the bottom band, the bold title and the wrapping text,
    // which buildLayout creates empty.
    m_hintBar = new HintBar(this, m_hintTitleLabel, m_hintTextLabel);

    // Kept in a variable because two controls need it: the port label through the table, and the
    // port list through the enter hint after the loop, so editing the text here changes both.
    const QString modemPortHint = QStringLiteral(
        "Select the COM port which your fax/modem uses. Required for dialing phones.");
    // Where a text would name another desktop's parts, it says what this one does.
    const Hint hints[] = {
        {{"manualCheckButton"}, QStringLiteral("Click to check devices now.")},
        {{"showLogsButton"},
         QStringLiteral("Click to open the folder including log files using the file manager.")},
        {{"aboutButton"}, QStringLiteral("Click to open About Box.")},
        {{"sendFeedbackButton"}, QStringLiteral("Click to send feedback to developers.")},
        {{"helpButton"}, QStringLiteral("Click to open the online help in your web browser.")},
        {{"unitAddressesLabel", "unitAddressesEdit"},
         QStringLiteral("Enter your Air Conditioner devices' IP addresses here. "
                        "Supperted Device: Emerson Liebert")},
        {{"singleRoomCheckBox"},
         QStringLiteral("If you have more than one cooling device and all of them are in a "
                        "single room, you can use the \"Single Room\" checkbox. In this way, one "
                        "single good temperature data is accepted as \"no problem\".")},
        {{"alarmTemperatureLabel", "alarmTemperatureField"},
         QStringLiteral("Enter the minimum temperature value which leads alarm.")},
        {{"unitDialListLabel", "unitDialListEdit"},
         QStringLiteral("Enter the phone numbers in case your air conditioners signal high "
                        "temperature. A fax/modem device must be connected to your computer.")},
        {{"pingHostsLabel", "pingHostsEdit"},
         QStringLiteral("Enter the IP addresses of your servers or other IP devices that need "
                        "to be regularly checked.")},
        {{"pingDialListLabel", "pingDialListEdit"},
         QStringLiteral("Enter the phone numbers in case your IP devices alarm. A fax/modem "
                        "device must be connected to your computer.")},
        {{"checkIntervalLabel"}, QStringLiteral("Enter the period between each check in seconds.")},
        {{"connectionTimeoutLabel", "connectionTimeoutEdit"},
         QStringLiteral("Enter connection timeout in seconds.")},
        {{"retryLabel", "retryEdit"}, QStringLiteral("Enter how many retry in case of failure.")},
        {{"retryWaitLabel", "retryWaitEdit"},
         QStringLiteral("Enter how many seconds to wait before retrying.")},
        {{"alarmScriptLabel", "alarmScriptEdit"},
         QStringLiteral("Enter the URL of your script in case of alarm. You can send e-mail, "
                        "SMS, etc. using the script.")},
        {{"autoStartLabel", "autoStartCheckBox"},
         QStringLiteral("Check if you wish Tocsinel to auto-start at logon.")},
        {{"mobileIdLabel", "mobileIdBlankLabel", "mobileIdCheckBox"},
         QStringLiteral("You can use your Mobile ID to access Tocsinel on your mobile phone.")},
        {{"dialCheckBox"},
         QStringLiteral("Check if you wish Tocsinel to dial numbers in the list.")},
        {{"modemPortLabel"}, modemPortHint},
        {{"callDurationLabel", "callDurationField"},
         QStringLiteral("Enter how many seconds to wait until hang-up. Required for dialing "
                        "phones.")},
        {{"parallelPingCheckBox"},
         QStringLiteral("Check if you wish Tocsinel to ping all hosts at once instead of one "
                        "after the other. A long list is checked in about one timeout.")},
        {{"pingIntervalLabel", "pingIntervalEdit"},
         QStringLiteral("Enter how many milliseconds to wait between two pings when all hosts "
                        "are pinged at once (0 to 1000; 0 means no wait).")},
        {{"mailServerLabel", "mailServerEdit"},
         QStringLiteral("Enter your mail server to receive alarms by e-mail: smtp://host:587 "
                        "(STARTTLS) or smtps://host. Leave empty for no alarm mail.")},
        {{"mailFromLabel", "mailFromEdit"},
         QStringLiteral("Enter the sender address of alarm mail.")},
        {{"mailToLabel", "mailToEdit"},
         QStringLiteral("Enter the addresses that receive alarm mail, separated by \";\".")},
        {{"mailUserLabel", "mailUserEdit"},
         QStringLiteral("Enter the user name for your mail server. Leave empty if it needs "
                        "no login.")},
        {{"mailPasswordLabel", "mailPasswordEdit"},
         QStringLiteral("Enter the password for your mail server. It is kept in settings.ini, "
                        "readable by you only.")},
        {{"mailTestButton", "mailTestResultLabel"},
         QStringLiteral("Click to send a test mail with these settings.")},
        {{"notifyCheckBox"},
         QStringLiteral("Check if you wish Tocsinel to show a desktop notification on alarm. "
                        "Clicking it restores the window.")},
        {{"alertmanagerUrlLabel", "alertmanagerUrlEdit"},
         QStringLiteral("Enter the URL of your Prometheus Alertmanager to send it the alarms "
                        "after each check. Separate the URLs of a cluster with \";\".")},
        {{"roomNameLabel", "roomNameEdit"},
         QStringLiteral("Enter the name of this server room. Alertmanager's alerts carry it as "
                        "the \"room\" label.")},
        {{"playSoundCheckBox"}, QStringLiteral("Check if you wish Tocsinel to play alarm sound.")},
        {{"restartPeriodicallyCheckBox"},
         QStringLiteral("Check if you wish Tocsinel to restart periodically.")},
        {{"themeLabel", "classicThemeButton", "darkThemeButton"},
         QStringLiteral("Click to change theme.")},
    };
    // Looks a control up by object name among all descendants; findChild searches recursively by
    // default, so controls inside the tab pages are found as well as those placed straight in the
    // bands. A missing name stops a debug build here with the name as the message, while a build
    // with assertions compiled out passes the null pointer on.
    const auto widget = [this](const char* name) {
        QWidget* found = findChild<QWidget*>(QLatin1String(name));
        Q_ASSERT_X(found, "MainWindow::buildHints", name);
        return found;
    };
    // Each name in a row gets its own registration with the row's one text; for example the mobile
    // ID row registers three widgets, its label, its blank label and its check box, all with the
    // same sentence.
    for (const Hint& hint : hints) {
        for (const char* name : hint.controls)
            m_hintBar->addHint(widget(name), hint.text);
    }
    // The modem port's list explains itself when the pointer comes onto it.
    m_hintBar->addEnterHint(widget("modemPortBox"), modemPortHint);

    // Controls without a hint of their own, on the panels that clear the bar.
    for (const char* plain :
         {"discoverUnitsButton", "discoverHostsButton", "alarmScriptBrowseButton",
          "checkIntervalField", "countdownLabel", "dialSettingsTabs"})
        m_hintBar->keepOver(widget(plain));
    // The three band panels and the console, the backgrounds a pointer crosses between controls;
    // the console is found by name like the controls, although buildLayout also keeps it in
    // m_eventConsole.
    for (QWidget* background : {m_listPanel, m_settingsPanel, m_buttonBar, widget("eventConsole")})
        m_hintBar->clearOver(background);
}

// Passes the text straight to the bar, without going through the per-control table built in
// buildHints.
void MainWindow::setHint(const QString& text)
{
    m_hintBar->setHint(text);
}

// Forwards to the bar's clear, the counterpart of setHint above.
void MainWindow::onBackgroundHovered()
{
    m_hintBar->clear();
}
