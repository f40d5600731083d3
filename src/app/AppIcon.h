#pragma once

#include <QIcon>

/// The program's icon (window, tray): drawn at run time, so no image files are needed.
QIcon appIcon();

/// The icon of "Send Feedback...": a speech bubble, drawn at run time like the program's icon.
QIcon feedbackIcon();
