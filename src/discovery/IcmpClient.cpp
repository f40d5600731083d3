#include "discovery/IcmpClient.h"

#include "base/Error.h"

void IcmpClient::Ping(const QByteArray& data)
{
    const EchoReply reply = sendEcho(Host, ReceiveTimeout, data);
    if (reply.status == EchoReply::Status::Error)
        throw Error(reply.detail);
    if (OnReply)
        OnReply(reply);
}
