#pragma once

#include <QIcon>

/// The program's icon (window, tray): drawn at run time, so no image files are needed.
QIcon appIcon();
