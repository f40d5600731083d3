#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

/// A real net-snmp agent (snmpd) on a loopback UDP port, with a configuration of its own:
///   community "right-community" (read-only, from 127.0.0.1 only);
///   SNMPv3 user "sensor-user", SHA auth password "auth-password-1", AES privacy password
///   "privacy-password-1", authPriv required;
///   a temperature at TemperatureOid and a status at StatusOid, served through "pass" from
///   files the test rewrites between checks (setTemperature, setStatus);
///   the UPS-MIB battery temperature (upsBatteryTemperature.0) served the same way.
/// Skips nothing itself: available() says whether snmpd is installed.
class SnmpAgent
{
public:
    static constexpr char Community[] = "right-community";
    static constexpr char User[] = "sensor-user";
    static constexpr char AuthPassword[] = "auth-password-1";
    static constexpr char PrivacyPassword[] = "privacy-password-1";
    static constexpr char TemperatureOid[] = "1.3.6.1.4.1.99999.1.1";
    static constexpr char StatusOid[] = "1.3.6.1.4.1.99999.1.2";

    /// Whether /usr/sbin/snmpd exists.
    static bool available();

    SnmpAgent();
    ~SnmpAgent();
    SnmpAgent(const SnmpAgent&) = delete;
    SnmpAgent& operator=(const SnmpAgent&) = delete;

    /// Starts the agent and waits until it answers; false (with its log) when it did not.
    bool start(QString* log = nullptr);
    quint16 port() const { return m_port; }

    /// What the agent serves next for the temperature: a pass type ("integer", "string",
    /// "objectid", "ipaddress", ...) and its value; an empty type serves nothing (noSuchName).
    void setTemperature(const QByteArray& type, const QByteArray& value);
    void setStatus(const QByteArray& type, const QByteArray& value);
    void setUpsBatteryTemperature(const QByteArray& type, const QByteArray& value);

private:
    void writeValue(const char* name, const QByteArray& type, const QByteArray& value);

    QTemporaryDir m_dir;
    QProcess m_agent;
    quint16 m_port = 0;
};

/// A free UDP port on 127.0.0.1 right now (0 when none was found).
quint16 freeUdpPort();
