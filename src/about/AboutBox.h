#pragma once

#include "about/ButtonMenuRule.h"
#include "about/CharacterRain.h"

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScreen;
class QTimer;

/// The about window: the product's name, version and icon over the maker's logo, links to the
/// maker's web site, and a character rain on its black background. A double-click on the
/// icon slides the main panel away and shows a hidden picture. It frees itself when it closes;
/// the opener does (new AboutBox(...))->exec().
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    /// "makerHost" is the host of the maker's web site (it may carry a port); "programFolder"
    /// the folder of the executable, where "license.txt" lies (or in the installed data folder
    /// from it); "icon" the application's icon.
    AboutBox(const QString& productName, const QString& versionText, const QString& makerHost,
             const QString& programFolder, const QIcon& icon, QWidget* parent = nullptr);
    ~AboutBox() override;

    /// The design size of the client area.
    static constexpr int DesignWidth = 446;
    static constexpr int DesignHeight = 374;

    // Handlers.
    void onRainTick();
    void onSlideTick();
    void onProgramIconDoubleClicked();
    void onHiddenPictureDoubleClicked();
    void onOkClicked();
    void onInfoClicked();
    void onHomePageLinkClicked();
    void onAcknowledgementsChosen();
    void onUninstallChosen();
    void onLicenseChosen();
    /// Draws the logo, the hidden picture and the arrow again for the current pixel density.
    void drawPictures();
    /// Pops "menu" up under "button", unless this click is the one that just closed it.
    void showButtonMenu(QPushButton* button, QMenu* menu);

    /// The tick count the menu rule reads: the system's monotonic clock unless replaced
    /// (tests freeze it).
    void setTickSource(ButtonMenuRule::TickSource ticks);
    /// The rain's model, as the steps have left it.
    const CharacterRain& rain() const { return m_rain; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Controls, named by what they hold; their object names are these names without m_.
    QFrame* m_hiddenPicturePanel = nullptr;
    QLabel* m_hiddenPicture = nullptr;
    QFrame* m_mainPanel = nullptr;
    QLabel* m_logo = nullptr;
    QFrame* m_iconFrame = nullptr;
    QLabel* m_programIcon = nullptr;
    QLabel* m_productLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_infoButton = nullptr;
    QLabel* m_homePageLink = nullptr;
    QMenu* m_infoMenu = nullptr;
    QAction* m_acknowledgementsAction = nullptr;
    QAction* m_uninstallAction = nullptr;
    QAction* m_licenseAction = nullptr;
    QTimer* m_rainTimer = nullptr;
    QTimer* m_slideTimer = nullptr;

    void buildLayout();
    void connectHandlers();
    void initialize();
    void onScreenDensityChanged();
    void followScreen(QScreen* screen);
    void initRain();
    void setupRain();
    void drawCells(const QList<RainCell>& cells);
    void onMousePressed(Qt::MouseButton button, QPoint globalPosition);
    void onMouseMoved(QPoint globalPosition);
    void onMouseReleased();
    void openPage(const QString& url) const;

    QString m_productName;
    QString m_versionText;
    QString m_makerHost;
    QString m_programFolder;
    QIcon m_icon;

    // The rain: its model and the window's own surface that the steps draw on.
    CharacterRain m_rain;
    QImage m_canvas;
    QFont m_rainFont;
    int m_rainBaseline = 0;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;

    bool m_dragging = false;
    QPoint m_dragPoint;

    ButtonMenuRule m_menuRule;
    // The button whose menu is open (the menu's popup component).
    QPushButton* m_popupComponent = nullptr;

    // The pixel density the pictures were last drawn for, and the screen whose density
    // changes are followed.
    qreal m_picturesRatio = 0;
    QScreen* m_followedScreen = nullptr;
    QMetaObject::Connection m_screenDensity;
};
