#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <QString>

// net-snmp's entry points, looked up when the first SNMP sensor is read rather than when the
// program starts, as libcurl and SQLite are: a list without SNMP sensors never loads net-snmp
// and the libraries it pulls in. Only the single-session API is used, so that readings can run
// on worker threads side by side.
struct SnmpLibrary
{
    decltype(&::init_snmp) init_snmp;
    decltype(&::netsnmp_register_loghandler) register_loghandler;
    decltype(&::netsnmp_ds_set_boolean) ds_set_boolean;
    decltype(&::netsnmp_set_mib_directory) set_mib_directory;
    decltype(&::snmp_sess_init) sess_init;
    decltype(&::snmp_sess_open) sess_open;
    decltype(&::snmp_sess_close) sess_close;
    decltype(&::snmp_sess_session) sess_session;
    decltype(&::snmp_sess_transport) sess_transport;
    decltype(&::snmp_sess_synch_response) sess_synch_response;
    decltype(&::snmp_sess_error) sess_error;
    decltype(&::snmp_pdu_create) pdu_create;
    decltype(&::snmp_add_null_var) add_null_var;
    decltype(&::snmp_free_pdu) free_pdu;
    decltype(&::read_objid) read_objid;
    decltype(&::generate_Ku) generate_Ku;
    decltype(&::snmp_errstring) errstring;
    decltype(&::usm_get_userList) usm_get_userList;
    decltype(&::usm_remove_user) usm_remove_user;
    decltype(&::usm_free_user) usm_free_user;
    // The security protocols' identifiers, which the library holds as data.
    oid* authSha1;
    oid* authSha256;
    oid* privAes;
};

/// The entry points, with net-snmp loaded and set up (no configuration files, no MIB files, no
/// persistent state) on the first call from any thread; later calls return at once. Null with
/// the reason in "failure" when net-snmp cannot be loaded.
const SnmpLibrary* snmpLibrary(QString* failure);
