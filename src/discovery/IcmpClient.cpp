/*
 * Sends one echo via sendEcho, throws Error when it could not be sent, else hands the reply to
 * onReply.
 */
#include "discovery/IcmpClient.h"

#include "base/Error.h"

void IcmpClient::ping(const QByteArray& data)
{
    const EchoReply reply = sendEcho(host, receiveTimeout, data);
    if (reply.status == EchoReply::Status::Error)
        throw Error(reply.detail);
    if (onReply)
        onReply(reply);
}
