#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

/// One of the feedback window's two choice panels: a caption centred on a bevelled panel. It is
/// unselected (button face background, window text, raised bevel) or selected (highlight
/// background, highlight text, lowered bevel). Its colours are set on the panel itself when it
/// is made: the face those of the application's look (light or dark), the highlight the
/// desktop's own.
class ChoicePanel : public QFrame
{
    Q_OBJECT

public:
    /// The four colours a panel shows.
    struct Colours
    {
        QColor face;
        QColor faceText;
        QColor highlight;
        QColor highlightText;
    };

    ChoicePanel(const QString& caption, const Colours& colours, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    /// The background colour the panel shows now.
    QColor background() const;
    /// Selected: the background is anything but the button face colour.
    bool isSelected() const;
    void setSelected(bool selected);

    /// The colours for the look in force: the button face and its text of the application's
    /// palette, the desktop's highlight and highlight text.
    static Colours systemColours();

signals:
    /// A mouse button went down on the panel or on a picture on it.
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    Colours m_colours;
};
