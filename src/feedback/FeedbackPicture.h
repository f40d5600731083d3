#pragma once

#include <QIcon>
#include <QString>
#include <QSvgRenderer>
#include <QWidget>

/// A picture drawn from an SVG file each time it is painted, stretched over the whole widget, so
/// that it stays sharp at any device pixel ratio. Areas the drawing leaves empty show the parent.
class FeedbackPicture : public QWidget
{
    Q_OBJECT

public:
    /// "fileName" is a resource path such as ":/feedback/images/like.svg".
    explicit FeedbackPicture(const QString& fileName, QWidget* parent = nullptr);

    /// Whether the file could be read as SVG.
    bool isValid() const { return m_renderer.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer m_renderer;
};

/// An icon drawn from an SVG file at whatever size and device pixel ratio it is asked for.
QIcon feedbackPictureIcon(const QString& fileName);
