#include "snmp/SnmpLibrary.h"

#include "platform/RuntimeLibrary.h"

#include <mutex>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The library the headers describe (Debian 12's libsnmp40).
constexpr char SoName[] = "libnetsnmp.so.40";

bool resolve(void* handle, SnmpLibrary& api)
{
    using RuntimeLibrary::find;
    return find(handle, "init_snmp", api.init_snmp) &&
           find(handle, "netsnmp_register_loghandler", api.register_loghandler) &&
           find(handle, "netsnmp_ds_set_boolean", api.ds_set_boolean) &&
           find(handle, "netsnmp_set_mib_directory", api.set_mib_directory) &&
           find(handle, "snmp_sess_init", api.sess_init) &&
           find(handle, "snmp_sess_open", api.sess_open) &&
           find(handle, "snmp_sess_close", api.sess_close) &&
           find(handle, "snmp_sess_session", api.sess_session) &&
           find(handle, "snmp_sess_transport", api.sess_transport) &&
           find(handle, "snmp_sess_synch_response", api.sess_synch_response) &&
           find(handle, "snmp_sess_error", api.sess_error) &&
           find(handle, "snmp_pdu_create", api.pdu_create) &&
           find(handle, "snmp_add_null_var", api.add_null_var) &&
           find(handle, "snmp_free_pdu", api.free_pdu) &&
           find(handle, "read_objid", api.read_objid) &&
           find(handle, "generate_Ku", api.generate_Ku) &&
           find(handle, "snmp_errstring", api.errstring) &&
           find(handle, "usm_get_userList", api.usm_get_userList) &&
           find(handle, "usm_remove_user", api.usm_remove_user) &&
           find(handle, "usm_free_user", api.usm_free_user) &&
           find(handle, "usmHMACSHA1AuthProtocol", api.authSha1) &&
           find(handle, "usmHMAC192SHA256AuthProtocol", api.authSha256) &&
           find(handle, "usmAESPrivProtocol", api.privAes);
}

struct Loaded
{
    SnmpLibrary api{};
    QString failure;
};

Loaded load()
{
    Loaded loaded;
    if (!resolve(RuntimeLibrary::programScope(), loaded.api) &&
        !RuntimeLibrary::open(
            SoName, [&](void* library) { return resolve(library, loaded.api); }, loaded.failure))
        return loaded;
    const SnmpLibrary& api = loaded.api;
    // The readings depend on the sensor lines and the program's settings only: no snmp.conf of
    // the user's or the system's, no engine state written to /var/lib/snmp, and no MIB files
    // (the lines hold numeric identifiers and presets, which need none).
    api.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    api.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    api.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    api.ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    api.set_mib_directory("");
    // The library's own messages (the MIB modules it does not find, ...) would go to standard
    // error; every failure that matters comes back from the calls and is shown as a reading.
    api.register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    // The global set-up is not thread-safe: it runs here, once, before the first session.
    api.init_snmp("tocsinel");
    return loaded;
}

} // namespace

const SnmpLibrary* snmpLibrary(QString* failure)
{
    static std::once_flag once;
    static std::optional<Loaded> loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded->failure.isEmpty()) {
        if (failure)
            *failure = loaded->failure;
        return nullptr;
    }
    return &loaded->api;
}
