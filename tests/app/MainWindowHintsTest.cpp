// The hint bar: what the pointer shows while it moves over the window.
#include "app/MainWindowTest.h"

#include "app/MainWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One control, by object name, and the hint text it must show.
struct HintCase
{
    const char* control;
    QString text;
};

// Shared by the interval label and by tests that start from it and check that the bar keeps it.
const QString IntervalHint = u"Enter the period between each check in seconds."_s;
const QString ModemPortHint =
    u"Select the COM port which your fax/modem uses. Required for dialing phones."_s;

// Every control with a hint, and the exact text it shows.
const HintCase Hints[] = {
    {"manualCheckButton", u"Click to check devices now."_s},
    {"showLogsButton", u"Click to open the folder including log files using the file manager."_s},
    {"aboutButton", u"Click to open About Box."_s},
    {"sendFeedbackButton", u"Click to send feedback to developers."_s},
    {"helpButton", u"Click to open the online help in your web browser."_s},
    {"unitAddressesLabel",
     u"Enter your Air Conditioner devices' IP addresses here. Supperted Device: "
     u"Emerson Liebert"_s},
    {"unitAddressesEdit",
     u"Enter your Air Conditioner devices' IP addresses here. Supperted Device: "
     u"Emerson Liebert"_s},
    {"singleRoomCheckBox",
     u"If you have more than one cooling device and all of them are in a single room, you can "
     u"use the \"Single Room\" checkbox. In this way, one single good temperature data is "
     u"accepted as \"no problem\"."_s},
    {"alarmTemperatureLabel", u"Enter the minimum temperature value which leads alarm."_s},
    {"alarmTemperatureField", u"Enter the minimum temperature value which leads alarm."_s},
    {"unitDialListLabel",
     u"Enter the phone numbers in case your air conditioners signal high temperature. "
     u"A fax/modem device must be connected to your computer."_s},
    {"unitDialListEdit",
     u"Enter the phone numbers in case your air conditioners signal high temperature. "
     u"A fax/modem device must be connected to your computer."_s},
    {"pingHostsLabel",
     u"Enter the IP addresses of your servers or other IP devices that need to be "
     u"regularly checked."_s},
    {"pingHostsEdit", u"Enter the IP addresses of your servers or other IP devices that need to be "
                      u"regularly checked."_s},
    {"pingDialListLabel",
     u"Enter the phone numbers in case your IP devices alarm. A fax/modem device must "
     u"be connected to your computer."_s},
    {"pingDialListEdit",
     u"Enter the phone numbers in case your IP devices alarm. A fax/modem device must "
     u"be connected to your computer."_s},
    {"checkIntervalLabel", IntervalHint},
    {"connectionTimeoutLabel", u"Enter connection timeout in seconds."_s},
    {"connectionTimeoutEdit", u"Enter connection timeout in seconds."_s},
    {"retryLabel", u"Enter how many retry in case of failure."_s},
    {"retryEdit", u"Enter how many retry in case of failure."_s},
    {"retryWaitLabel", u"Enter how many seconds to wait before retrying."_s},
    {"retryWaitEdit", u"Enter how many seconds to wait before retrying."_s},
    {"alarmScriptLabel",
     u"Enter the URL of your script in case of alarm. You can send e-mail, SMS, etc. "
     u"using the script."_s},
    {"alarmScriptEdit",
     u"Enter the URL of your script in case of alarm. You can send e-mail, SMS, etc. "
     u"using the script."_s},
    {"autoStartLabel", u"Check if you wish Tocsinel to auto-start at logon."_s},
    {"autoStartCheckBox", u"Check if you wish Tocsinel to auto-start at logon."_s},
    {"mobileIdLabel", u"You can use your Mobile ID to access Tocsinel on your mobile phone."_s},
    {"mobileIdBlankLabel",
     u"You can use your Mobile ID to access Tocsinel on your mobile phone."_s},
    {"mobileIdCheckBox", u"You can use your Mobile ID to access Tocsinel on your mobile phone."_s},
    {"dialCheckBox", u"Check if you wish Tocsinel to dial numbers in the list."_s},
    {"modemPortLabel", ModemPortHint},
    {"callDurationLabel",
     u"Enter how many seconds to wait until hang-up. Required for dialing phones."_s},
    {"callDurationField",
     u"Enter how many seconds to wait until hang-up. Required for dialing phones."_s},
    {"playSoundCheckBox", u"Check if you wish Tocsinel to play alarm sound."_s},
    {"restartPeriodicallyCheckBox", u"Check if you wish Tocsinel to restart periodically."_s},
    {"themeLabel", u"Click to change theme."_s},
    {"classicThemeButton", u"Click to change theme."_s},
    {"darkThemeButton", u"Click to change theme."_s},
};

// A point of "panel" where no child lies: its own background.
QPoint backgroundPoint(const QWidget* panel)
{
    // (2, 2) lies inside the panel's border, where no child is expected. If a child is there, a
    // failure is recorded, but the point is still returned.
    const QPoint corner(2, 2);
    EXPECT_EQ(panel->childAt(corner), nullptr) << panel->objectName().toStdString();
    return corner;
}

} // namespace

class HintBarTest : public MainWindowTest
{
protected:
    // The form is built and shown once for each test, after the base fixture's own setup.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        createForm();
        // The mobile ID's row is hidden until the service has given an ID; shown here so
        // the pointer can reach it.
        for (const char* name : {"mobileIdLabel", "mobileIdBlankLabel", "mobileIdCheckBox"})
            control<QWidget>(form(), name)->setVisible(true);
        showForm();
        m_prefix = control<QLabel>(form(), "hintTitleLabel");
        m_text = control<QLabel>(form(), "hintTextLabel");
    }

    // Moves the pointer onto the middle of the control (or onto "at" in it).
    void moveOnto(const char* name, std::optional<QPoint> at = std::nullopt)
    {
        // Moves to the middle of the control, or to "at" in the control's own coordinates when it
        // is given.
        moveOnto(control<QWidget>(form(), name), at);
    }
    void moveOnto(QWidget* widget, std::optional<QPoint> at = std::nullopt)
    {
        QTest::mouseMove(widget, at.value_or(widget->rect().center()));
    }

    // The bar as "prefix|text".
    QString bar() const { return m_prefix->text() + u'|' + m_text->text(); }
    // A shown hint puts "HINT: " in the bold title label and the text in the other label.
    static QString shown(const QString& hint) { return u"HINT: |"_s + hint; }
    // The empty bar has both labels empty.
    static QString empty() { return u"|"_s; }

    QLabel* m_prefix = nullptr;
    QLabel* m_text = nullptr;
};

TEST_F(HintBarTest, BarStartsEmptyWithTheBoldPrefixLabel)
{
    EXPECT_EQ(bar(), empty());
    EXPECT_TRUE(m_prefix->font().bold());
    EXPECT_FALSE(m_text->font().bold());
}

// The pointer comes from the console (which empties the bar) onto each control: its hint shows.
// Composite controls (lists, spin fields) are entered through their inner parts.
TEST_F(HintBarTest, PointerOverEachControlShowsItsHint)
{
    // Each control is reached from the console, which empties the bar first, so a hint left over
    // from the control before cannot pass the check.
    for (const HintCase& hint : Hints) {
        SCOPED_TRACE(hint.control);
        moveOnto("eventConsole");
        ASSERT_EQ(bar(), empty());
        moveOnto(hint.control);
        EXPECT_EQ(bar(), shown(hint.text));
    }
    // A list shows it over its scroll bar and its corner too, a spin field over its arrows.
    const std::pair<const char*, const HintCase&> composites[] = {
        {"unitAddressesEdit", Hints[6]}, {"alarmTemperatureField", Hints[9]}};
    // The two points lie 3 pixels inside opposite corners, where the scroll bar and its corner of
    // the list, or the arrows of the spin field, are drawn.
    for (const auto& [name, hint] : composites) {
        // Guards the fixed indices 6 and 9: if the table above is reordered, this fails instead of
        // checking the wrong hint.
        ASSERT_EQ(std::string_view(name), hint.control);
        QWidget* widget = control<QWidget>(form(), name);
        for (const QPoint at : {QPoint(3, 3), QPoint(widget->width() - 3, widget->height() - 3)}) {
            moveOnto("eventConsole");
            moveOnto(widget, at);
            EXPECT_EQ(bar(), shown(hint.text)) << name << " at " << at.x() << "," << at.y();
        }
    }
}

// The options' "Ping Settings" and "Notifications" pages: each control explains itself like the
// controls of the first page, once its page is shown.
TEST_F(HintBarTest, OtherOptionsPagesShowTheirHints)
{
    auto* tabs = control<QTabWidget>(form(), "dialSettingsTabs");
    // Selects the tab whose caption matches. The ASSERT inside the lambda only ends the lambda,
    // but records a failure when no tab has that caption.
    const auto showPage = [tabs](const QString& caption) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption)
                tabs->setCurrentIndex(i);
        ASSERT_EQ(tabs->tabText(tabs->currentIndex()), caption);
    };
    const QString intervalHint =
        u"Enter how many milliseconds to wait between two pings when all hosts are pinged at "
        u"once (0 to 1000; 0 means no wait)."_s;
    const QString alertmanagerHint =
        u"Enter the URL of your Prometheus Alertmanager to send it the alarms after each check. "
        u"Separate the URLs of a cluster with \";\"."_s;
    const struct
    {
        QString page;
        const char* control;
        QString text;
    } hints[] = {
        {u"Ping Settings"_s, "parallelPingCheckBox",
         u"Check if you wish Tocsinel to ping all hosts at once instead of one after the "
         u"other. A long list is checked in about one timeout."_s},
        {u"Ping Settings"_s, "pingIntervalLabel", intervalHint},
        {u"Ping Settings"_s, "pingIntervalEdit", intervalHint},
        {u"Notifications"_s, "mailServerEdit",
         u"Enter your mail server to receive alarms by e-mail: smtp://host:587 (STARTTLS) or "
         u"smtps://host. Leave empty for no alarm mail."_s},
        {u"Notifications"_s, "mailTestButton", u"Click to send a test mail with these settings."_s},
        {u"Notifications"_s, "notifyCheckBox",
         u"Check if you wish Tocsinel to show a desktop notification on alarm. Clicking it "
         u"restores the window."_s},
        {u"Notifications"_s, "alertmanagerUrlLabel", alertmanagerHint},
        {u"Notifications"_s, "alertmanagerUrlEdit", alertmanagerHint},
        {u"Notifications"_s, "roomNameEdit",
         u"Enter the name of this server room. Alertmanager's alerts carry it as the "
         u"\"room\" label."_s},
    };
    // Each control is reached from the console, after its page is shown and, on the scrolling
    // page, scrolled into view.
    for (const auto& hint : hints) {
        SCOPED_TRACE(hint.control);
        showPage(hint.page);
        // The Notifications page scrolls: its control is brought into view first.
        if (auto* scrolled = form().findChild<QScrollArea*>(u"notificationsScrollArea"_s))
            scrolled->ensureWidgetVisible(control<QWidget>(form(), hint.control));
        moveOnto("eventConsole");
        ASSERT_EQ(bar(), empty());
        moveOnto(hint.control);
        EXPECT_EQ(bar(), shown(hint.text));
    }
}

// The modem port list shows its hint when the pointer enters it, and moving about within it
// keeps the bar.
TEST_F(HintBarTest, ModemPortListShowsItsHintOnEntry)
{
    // Points near the right edge, where the arrow lies, and near the left edge, both halfway down.
    auto* modemPorts = control<QComboBox>(form(), "modemPortBox");
    moveOnto("eventConsole");

    moveOnto(modemPorts, QPoint(modemPorts->width() - 4, modemPorts->height() / 2));
    EXPECT_EQ(bar(), shown(ModemPortHint));
    moveOnto(modemPorts, QPoint(4, modemPorts->height() / 2));
    EXPECT_EQ(bar(), shown(ModemPortHint));
}

// Controls without a hint, the tab page and the hint bar itself leave the bar as it was.
TEST_F(HintBarTest, ControlsWithoutHintKeepTheBar)
{
    auto* pages = control<QTabWidget>(form(), "dialSettingsTabs");
    QWidget* tabSheet = control<QWidget>(form(), "dialSettingsPage");
    // An empty point, QPoint(0, 0), counts as null below and means the middle of the widget. The
    // tab page instead uses its background point, (2, 2), so the pointer stays off its children.
    const std::pair<QWidget*, QPoint> keepers[] = {
        {control<QWidget>(form(), "discoverUnitsButton"), {}},
        {control<QWidget>(form(), "discoverHostsButton"), {}},
        {control<QWidget>(form(), "alarmScriptBrowseButton"), {}},
        {control<QWidget>(form(), "checkIntervalField"), {}},
        {control<QWidget>(form(), "countdownLabel"), {}},
        {pages->tabBar(), {}},
        {tabSheet, backgroundPoint(tabSheet)},
        {control<QWidget>(form(), "hintTitleLabel"), {}},
        {control<QWidget>(form(), "hintTextLabel"), {}},
    };
    // Each keeper is reached from the interval label, so the bar holds IntervalHint before every
    // move, and it must still hold it afterwards.
    for (const auto& [widget, at] : keepers) {
        SCOPED_TRACE(widget->objectName().toStdString());
        moveOnto("checkIntervalLabel");
        ASSERT_EQ(bar(), shown(IntervalHint));
        moveOnto(widget, at.isNull() ? std::nullopt : std::optional(at));
        EXPECT_EQ(bar(), shown(IntervalHint));
    }
}

// The console and the backgrounds of the list panel, the settings panel and the button bar
// empty the bar.
TEST_F(HintBarTest, ConsoleAndPanelBackgroundsClearTheBar)
{
    // The console is entered in its middle; each panel at its background point, where no child
    // lies.
    const char* clearers[] = {"eventConsole", "ListPanel", "SettingsPanel", "ButtonBar"};
    for (const char* name : clearers) {
        SCOPED_TRACE(name);
        moveOnto("manualCheckButton");
        // Hints[0] is the manual check button's hint, so the bar is not empty before the clearer
        // is reached.
        ASSERT_EQ(m_text->text(), Hints[0].text);
        QWidget* widget = control<QWidget>(form(), name);
        moveOnto(widget, std::string_view(name) == "eventConsole"
                             ? std::nullopt
                             : std::optional(backgroundPoint(widget)));
        EXPECT_EQ(bar(), empty());
    }
}

TEST_F(HintBarTest, IntervalHintStaysOverItsFieldAndGoesOverTheConsole)
{
    moveOnto("checkIntervalLabel");
    moveOnto("checkIntervalField");
    EXPECT_EQ(bar(), shown(IntervalHint));

    moveOnto("eventConsole");
    EXPECT_EQ(bar(), empty());
}

// The longest hint fits the bar whole, in both looks; a short one after it has the bar's
// own size again.
TEST_F(HintBarTest, LongestHintFitsTheBarAndShortOnesKeepTheDesignedSize)
{
    // The designed size is 13 pixels. In each theme, the single-room hint (Hints[7], the longest)
    // must fit, word-wrapped, in the label's contents at no less than 9 pixels. A short hint then
    // brings the size back to 13.
    const int designed = m_text->font().pixelSize();
    ASSERT_EQ(designed, 13);
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        clickButton(control<QAbstractButton>(form(), theme == 0 ? "classicThemeButton"
                                                                : "darkThemeButton"));
        moveOnto("singleRoomCheckBox");
        ASSERT_EQ(m_text->text(), Hints[7].text);
        const QRect room = m_text->contentsRect();
        // Measures the wrapped text at the label's width with room for any height; the height it
        // needs must not exceed the label's.
        const QRect needed = m_text->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                                Qt::TextWordWrap, m_text->text());
        EXPECT_LE(needed.height(), room.height())
            << "at " << m_text->font().pixelSize() << " pixels";
        EXPECT_GE(m_text->font().pixelSize(), 9);

        moveOnto("manualCheckButton");
        EXPECT_EQ(m_text->font().pixelSize(), designed);
    }
}
