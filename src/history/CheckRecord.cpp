#include "history/CheckRecord.h"

QString alarmKindName(AlarmEventKind kind)
{
    switch (kind) {
    case AlarmEventKind::Ping:
        return QStringLiteral("ping");
    case AlarmEventKind::AirConditioner:
        return QStringLiteral("airconditioner");
    }
    return QString();
}
