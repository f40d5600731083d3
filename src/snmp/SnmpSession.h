#pragma once

#include "snmp/SnmpSensorLine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <variant>

/// The SNMPv3 user (user security model) that version 3 lines are read with, from the settings.
struct SnmpCredentials
{
    QString user;
    QString authProtocol;    ///< "SHA" or "SHA-256"
    QString authPassword;    ///< empty: no authentication (refused)
    QString privacyProtocol; ///< "AES", or "None" for authNoPriv
    QString privacyPassword;
};

/// One variable's value as the agent sent it.
struct SnmpValue
{
    enum class Kind
    {
        Integer, ///< INTEGER, Gauge32, Counter32, Unsigned32, TimeTicks, Counter64
        Text,    ///< OCTET STRING
        Other,   ///< any other type (named in typeName)
    };
    Kind kind = Kind::Other;
    qint64 integer = 0;
    QByteArray text;
    QString typeName;
};

/// What a GET brought: the values in the order asked, or the failure text as the console
/// shows it ("Connection Error" for no answer, "SNMP Error: ..." for an error).
using SnmpGetResult = std::variant<QList<SnmpValue>, QString>;

/// The failure text of a reading that got no answer within its time-out.
QString snmpNoAnswerText();

/// Reads "oids" (numeric) from the sensor's agent in one GET request over a session of its
/// own, within "timeout" per exchange (SNMPv3 makes one more exchange first, to learn the
/// agent's engine). Loads net-snmp on first use. Safe to call from several threads at once.
/// An answer from any other address than the agent's is never taken.
SnmpGetResult snmpGet(const SnmpSensorLine& sensor, const SnmpCredentials& credentials,
                      const QStringList& oids, std::chrono::milliseconds timeout);
