#include "snmp/SnmpSession.h"

#include "snmp/SnmpLibrary.h"

#include <sys/socket.h>

#include <netinet/in.h>

#include <memory>
#include <mutex>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

QString errorText(const QString& what)
{
    return u"SNMP Error: "_s + what;
}

bool isAuthenticationFailure(int snmpError)
{
    switch (snmpError) {
    case SNMPERR_AUTHENTICATION_FAILURE:
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
    case SNMPERR_UNKNOWN_USER_NAME:
    case SNMPERR_USM_DECRYPTIONERROR:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
    case SNMPERR_BAD_COMMUNITY:
        return true;
    default:
        return false;
    }
}

// A library error (no answer, a refused request, ...) as the console shows it.
QString libraryErrorText(const SnmpLibrary& api, int snmpError)
{
    if (snmpError == SNMPERR_TIMEOUT)
        return snmpNoAnswerText();
    if (isAuthenticationFailure(snmpError))
        return errorText(u"authentication failure"_s);
    return errorText(QString::fromLocal8Bit(api.errstring(snmpError)) + u" (%1)"_s.arg(snmpError));
}

// A protocol error status of the answer (SNMPv1's noSuchName among them).
QString errorStatusText(const SnmpLibrary& api, long status)
{
    switch (status) {
    case SNMP_ERR_NOSUCHNAME:
        return errorText(u"noSuchName"_s);
    case SNMP_ERR_AUTHORIZATIONERROR:
        return errorText(u"authorizationError"_s);
    case SNMP_ERR_GENERR:
        return errorText(u"genErr"_s);
    case SNMP_ERR_TOOBIG:
        return errorText(u"tooBig"_s);
    default:
        return errorText(QString::fromLocal8Bit(api.errstring(int(status))));
    }
}

QString typeName(u_char type)
{
    switch (type) {
    case ASN_OBJECT_ID:
        return u"OBJECT IDENTIFIER"_s;
    case ASN_IPADDRESS:
        return u"IpAddress"_s;
    case ASN_NULL:
        return u"NULL"_s;
    case ASN_OPAQUE:
        return u"Opaque"_s;
    case ASN_BIT_STR:
        return u"BITS"_s;
    default:
        return u"type 0x%1"_s.arg(int(type), 2, 16, QChar(u'0'));
    }
}

// One variable of the answer; a failure text for the exceptions that say there is no value.
std::variant<SnmpValue, QString> takeValue(const netsnmp_variable_list& variable)
{
    SnmpValue value;
    switch (variable.type) {
    case SNMP_NOSUCHOBJECT:
        return errorText(u"noSuchObject"_s);
    case SNMP_NOSUCHINSTANCE:
        return errorText(u"noSuchInstance"_s);
    case SNMP_ENDOFMIBVIEW:
        return errorText(u"endOfMibView"_s);
    case ASN_INTEGER:
        value.kind = SnmpValue::Kind::Integer;
        value.integer = variable.val.integer ? qint64(*variable.val.integer) : 0;
        break;
    case ASN_GAUGE:
    case ASN_COUNTER:
    case ASN_TIMETICKS:
        // Unsigned 32-bit types, held in a long.
        value.kind = SnmpValue::Kind::Integer;
        value.integer = variable.val.integer ? qint64(quint32(*variable.val.integer)) : 0;
        break;
    case ASN_COUNTER64:
        value.kind = SnmpValue::Kind::Integer;
        if (variable.val.counter64)
            value.integer =
                qint64((quint64(variable.val.counter64->high) << 32) | variable.val.counter64->low);
        break;
    case ASN_OCTET_STR:
        value.kind = SnmpValue::Kind::Text;
        value.text = QByteArray(reinterpret_cast<const char*>(variable.val.string),
                                qsizetype(variable.val_len));
        break;
    default:
        value.typeName = typeName(variable.type);
        break;
    }
    return value;
}

// Lets the kernel take datagrams from the agent's address only: an answer from anywhere else,
// even one that guessed the request, is never read.
void acceptOnlyFromAgent(const SnmpLibrary& api, void* handle)
{
    netsnmp_transport* transport = api.sess_transport(handle);
    if (!transport || transport->sock < 0 || !transport->remote)
        return;
    const auto* address = static_cast<const sockaddr*>(transport->remote);
    const bool known =
        (transport->remote_length == int(sizeof(sockaddr_in)) && address->sa_family == AF_INET) ||
        (transport->remote_length == int(sizeof(sockaddr_in6)) && address->sa_family == AF_INET6);
    if (known)
        (void)::connect(transport->sock, address, socklen_t(transport->remote_length));
}

struct SessionCloser
{
    const SnmpLibrary* api;
    void operator()(void* handle) const { api->sess_close(handle); }
};

struct PduFree
{
    const SnmpLibrary* api;
    void operator()(netsnmp_pdu* pdu) const { api->free_pdu(pdu); }
};

// Fills in the user security model; a failure text when the settings cannot make a user that
// authenticates.
QString setUpUser(const SnmpLibrary& api, const SnmpCredentials& credentials,
                  netsnmp_session& session, QByteArray& user)
{
    if (credentials.user.isEmpty())
        return errorText(u"no SNMPv3 user (\"SNMP User\" is empty)"_s);
    if (credentials.authPassword.isEmpty())
        return errorText(u"noAuthNoPriv refused: an SNMPv3 user needs \"SNMP Auth Password\""_s);
    user = credentials.user.toUtf8();
    session.version = SNMP_VERSION_3;
    session.securityName = user.data();
    session.securityNameLen = size_t(user.size());
    const QString auth = credentials.authProtocol.trimmed().toUpper();
    if (auth.isEmpty() || auth == u"SHA" || auth == u"SHA1" || auth == u"SHA-1")
        session.securityAuthProto = api.authSha1;
    else if (auth == u"SHA-256" || auth == u"SHA256")
        session.securityAuthProto = api.authSha256;
    else
        return errorText(u"\"SNMP Auth Protocol\" is neither SHA nor SHA-256"_s);
    session.securityAuthProtoLen = USM_AUTH_PROTO_SHA_LEN;
    const QByteArray authPassword = credentials.authPassword.toUtf8();
    session.securityAuthKeyLen = USM_AUTH_KU_LEN;
    if (api.generate_Ku(session.securityAuthProto, u_int(session.securityAuthProtoLen),
                        reinterpret_cast<const u_char*>(authPassword.constData()),
                        size_t(authPassword.size()), session.securityAuthKey,
                        &session.securityAuthKeyLen) != SNMPERR_SUCCESS)
        return errorText(u"\"SNMP Auth Password\" unusable (at least 8 characters)"_s);
    const QString privacy = credentials.privacyProtocol.trimmed().toUpper();
    if (privacy == u"NONE") {
        session.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        return {};
    }
    if (!privacy.isEmpty() && privacy != u"AES" && privacy != u"AES-128" && privacy != u"AES128")
        return errorText(u"\"SNMP Privacy Protocol\" is neither AES nor None"_s);
    if (credentials.privacyPassword.isEmpty())
        return errorText(u"authPriv needs \"SNMP Privacy Password\""_s);
    session.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    session.securityPrivProto = api.privAes;
    session.securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
    const QByteArray privacyPassword = credentials.privacyPassword.toUtf8();
    session.securityPrivKeyLen = USM_PRIV_KU_LEN;
    if (api.generate_Ku(session.securityAuthProto, u_int(session.securityAuthProtoLen),
                        reinterpret_cast<const u_char*>(privacyPassword.constData()),
                        size_t(privacyPassword.size()), session.securityPrivKey,
                        &session.securityPrivKeyLen) != SNMPERR_SUCCESS)
        return errorText(u"\"SNMP Privacy Password\" unusable (at least 8 characters)"_s);
    return {};
}

// net-snmp keeps every SNMPv3 user it has met, with the keys made from its passwords, in one
// list for the whole process, and a later session of the same user and agent takes the kept
// keys instead of its own: a password changed in the settings would go unnoticed, and a wrong
// one would still be let in. Each v3 exchange therefore runs alone and starts and ends with the
// list empty, so its keys are always the ones the settings give now.
class FreshUserList
{
public:
    explicit FreshUserList(const SnmpLibrary& api) : m_api(api), m_lock(mutex()) { forget(); }
    ~FreshUserList() { forget(); }
    FreshUserList(const FreshUserList&) = delete;
    FreshUserList& operator=(const FreshUserList&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    void forget()
    {
        while (usmUser* user = m_api.usm_get_userList()) {
            m_api.usm_remove_user(user);
            if (m_api.usm_get_userList() == user)
                return; // not taken off the list: leave it rather than free a listed user
            m_api.usm_free_user(user);
        }
    }
    const SnmpLibrary& m_api;
    std::lock_guard<std::mutex> m_lock;
};

} // namespace

QString snmpNoAnswerText()
{
    return u"Connection Error"_s;
}

SnmpGetResult snmpGet(const SnmpSensorLine& sensor, const SnmpCredentials& credentials,
                      const QStringList& oids, std::chrono::milliseconds timeout)
{
    QString failure;
    const SnmpLibrary* api = snmpLibrary(&failure);
    if (!api)
        return u"SNMP library unavailable: "_s + failure;

    netsnmp_session session;
    api->sess_init(&session);
    QByteArray peer = sensor.peerName().toUtf8();
    QByteArray community = sensor.community.toUtf8();
    QByteArray user;
    std::optional<FreshUserList> freshUsers;
    session.peername = peer.data();
    // One exchange, bounded by the time-out; the check makes its own retries.
    session.timeout = long(std::chrono::microseconds(timeout).count());
    session.retries = 0;
    if (sensor.version == SnmpVersion::V3) {
        freshUsers.emplace(*api);
        const QString problem = setUpUser(*api, credentials, session, user);
        if (!problem.isEmpty())
            return problem;
    } else {
        session.version = sensor.version == SnmpVersion::V1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
        session.community = reinterpret_cast<u_char*>(community.data());
        session.community_len = size_t(community.size());
    }

    // Opening an SNMPv3 session asks the agent for its engine first (one exchange).
    const std::unique_ptr<void, SessionCloser> handle(api->sess_open(&session), SessionCloser{api});
    if (!handle)
        return libraryErrorText(*api, session.s_snmp_errno);
    acceptOnlyFromAgent(*api, handle.get());

    netsnmp_pdu* request = api->pdu_create(SNMP_MSG_GET);
    if (!request)
        return errorText(u"out of memory"_s);
    for (const QString& text : oids) {
        oid name[MAX_OID_LEN];
        size_t length = MAX_OID_LEN;
        if (!api->read_objid(text.toLatin1().constData(), name, &length)) {
            api->free_pdu(request);
            return errorText(u"OID \"%1\" not understood"_s.arg(text));
        }
        api->add_null_var(request, name, length);
    }
    netsnmp_pdu* answer = nullptr;
    // The request is the library's from here on, whatever the outcome.
    const int status = api->sess_synch_response(handle.get(), request, &answer);
    const std::unique_ptr<netsnmp_pdu, PduFree> response(answer, PduFree{api});
    if (status == STAT_TIMEOUT)
        return snmpNoAnswerText();
    if (status != STAT_SUCCESS || !response) {
        int systemError = 0;
        int snmpError = 0;
        char* message = nullptr;
        api->sess_error(handle.get(), &systemError, &snmpError, &message);
        std::free(message);
        return libraryErrorText(*api, snmpError);
    }
    if (response->errstat != SNMP_ERR_NOERROR)
        return errorStatusText(*api, response->errstat);
    QList<SnmpValue> values;
    for (const netsnmp_variable_list* v = response->variables; v; v = v->next_variable) {
        auto value = takeValue(*v);
        if (const auto* text = std::get_if<QString>(&value))
            return *text;
        values.append(std::get<SnmpValue>(value));
    }
    if (values.size() != oids.size())
        return errorText(u"answer without the values asked for"_s);
    return values;
}
