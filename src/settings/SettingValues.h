#pragma once

#include "base/TextValues.h"

#include <optional>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// Conversions between the settings' stored texts and the values the window works with.
// The range of the "Check Interval" field, in seconds.
inline constexpr int CheckIntervalMinimum = 10;
inline constexpr int CheckIntervalMaximum = 999999999;

// The "Wait" value used when its text is not a whole number: the field's initial "1" second.
inline constexpr qint64 FallbackRetryWaitMs = 1000;

/// The flag read from a stored text: only exactly "True" sets an initially clear flag, only
/// exactly "False" clears an initially set one; any other text leaves the initial value.
bool flagFromText(QStringView text, bool initial);

/// The stored text of a flag: "True" or "False".
QString flagText(bool value);

/// A switch read from a stored text ("Parallel Ping"): on only for "1", blanks around it
/// allowed; any other text, "True" included, is off.
bool switchFromText(QStringView text);

/// The stored text of a switch: "1" or "0".
QString switchText(bool value);

// The range of "Ping Interval (ms)", the least time between two echo requests of the
// all-at-once ping check: 0 sends them unpaced; a longer interval than a second is taken as
// one second, so that a long host list still ends its round in reasonable time.
inline constexpr int PingIntervalMaximumMs = 1000;

/// The pacing interval in milliseconds from the field's text: the whole number within
/// 0..PingIntervalMaximumMs, or the initial 1 ms when the text is not a whole number.
int pingIntervalMsFromText(QStringView intervalText);

/// The value written for "Alarm Temperature" and "Call Duration": the field's text as a
/// whole number, 0 when it is not one.
int integerOrZero(QStringView fieldText);

/// The value written for "Check Interval": the field's text as a whole number but at least
/// CheckIntervalMinimum, and CheckIntervalMinimum when it is not a whole number.
int checkIntervalToWrite(QStringView fieldText);

/// The wait before a retry in milliseconds: the "Wait" text as a whole number times 1000, with
/// no range check; FallbackRetryWaitMs when the text is not a whole number.
qint64 retryWaitMsFromText(QStringView waitText);
