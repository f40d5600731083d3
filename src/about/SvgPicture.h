#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

/// Renders the SVG file "source" (a path or a ":/" resource) stretched over "logicalSize"
/// pixels at the device pixel ratio "ratio", so it stays sharp on high-density screens.
/// A file that cannot be read gives a transparent picture of that size.
QPixmap renderSvgPicture(const QString& source, QSize logicalSize, qreal ratio);
