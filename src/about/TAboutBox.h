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
/// the opener does (new TAboutBox(...))->exec().
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    /// "makerHost" is the host of the maker's web site (it may carry a port); "programFolder"
    /// the folder of the executable, where "license.txt" lies (or in the installed data folder
    /// from it); "icon" the application's icon.
    TAboutBox(const QString& productName, const QString& versionText, const QString& makerHost,
              const QString& programFolder, const QIcon& icon, QWidget* parent = nullptr);
    ~TAboutBox() override;

    /// The design size of the client area.
    static constexpr int DesignWidth = 446;
    static constexpr int DesignHeight = 374;

    // Handlers.
    void tmTimerTimer();
    void TimerEggTimer();
    void Image1DblClick();
    void ImageEggDblClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void Label5Click();
    void Credits1Click();
    void Howtouninstall1Click();
    void LicensePrivacyPolicy1Click();
    /// Draws the logo, the hidden picture and the arrow again for the current pixel density.
    void HighDPIImageYukle();
    /// Pops "menu" up under "button", unless this click is the one that just closed it.
    void ShowButtonMenu(QPushButton* button, QMenu* menu);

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
    // Controls, named as the rest of the program refers to them.
    QFrame* PanelEgg = nullptr;
    QLabel* ImageEgg = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Image2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Label5 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Credits1 = nullptr;
    QAction* Howtouninstall1 = nullptr;
    QAction* LicensePrivacyPolicy1 = nullptr;
    QTimer* tmTimer = nullptr;
    QTimer* TimerEgg = nullptr;

    void buildLayout();
    void connectHandlers();
    void FormCreate();
    void FormAfterMonitorDpiChanged();
    void followScreen(QScreen* screen);
    void InitRain();
    void SetupRain();
    void drawCells(const QList<RainCell>& cells);
    void FormMouseDown(Qt::MouseButton button, QPoint globalPosition);
    void FormMouseMove(QPoint globalPosition);
    void FormMouseUp();
    void openPage(const QString& url) const;

    QString m_productName;
    QString m_versionText;
    QString m_makerHost;
    QString m_programFolder;
    QIcon m_icon;

    // The rain: its model and the window's own surface that the steps draw on.
    CharacterRain m_rain;
    QImage outCanvas;
    QFont m_rainFont;
    int m_rainBaseline = 0;
    int bitmapWidth = 0;
    int bitmapHeight = 0;

    bool dragging = false;
    QPoint dragPoint;

    ButtonMenuRule m_menuRule;
    // The button whose menu is open (the menu's popup component).
    QPushButton* m_popupComponent = nullptr;

    // The pixel density the pictures were last drawn for, and the screen whose density
    // changes are followed.
    qreal m_picturesRatio = 0;
    QScreen* m_followedScreen = nullptr;
    QMetaObject::Connection m_screenDensity;
};
