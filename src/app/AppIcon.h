#pragma once

#include <QIcon>

// The program's pictures, drawn at run time: no image files are needed, and nothing is looked
// up in the desktop's icon theme (that lookup scans the theme's folders and loads every image
// plugin, which cost the window a third of its start-up time).

/// The program's icon (window, tray): a red alarm disc with a white thermometer.
QIcon appIcon();

/// "Send Feedback...": a blue speech bubble with three dots.
QIcon feedbackIcon();

/// The logs folder button: a yellow folder.
QIcon folderIcon();

/// About: a white "i" in a blue disc.
QIcon infoIcon();

/// Help: a white "?" in a blue disc.
QIcon helpIcon();

/// Exit: a white cross in a red disc.
QIcon exitIcon();

/// History: a rising line over a grid.
QIcon historyIcon();

/// "icon" with a red alarm dot, ringed in white, in its top right corner (the tray icon
/// while the last check raised an alarm).
QIcon withAlarmMark(const QIcon& icon);
