#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QWidget>

/// A picture drawn from an SVG file at the widget's size and device pixel ratio, stretched over
/// the whole widget, so that it stays sharp at any scale. Areas the drawing leaves empty show
/// the parent. Qt's SVG plugin draws it, loaded with the first picture rather than at start-up.
class FeedbackPicture : public QWidget
{
    Q_OBJECT

public:
    /// "fileName" is a resource path such as ":/feedback/images/like.svg".
    explicit FeedbackPicture(const QString& fileName, QWidget* parent = nullptr);

    /// Whether the file could be read as SVG.
    bool isValid() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_fileName;
    QImage m_drawn; // the drawing at the size and ratio it was last painted at
};

/// An icon drawn from an SVG file at whatever size and device pixel ratio it is asked for.
QIcon feedbackPictureIcon(const QString& fileName);
