// Identities and connected TLS pairs for the network tests.
#pragma once

#include "core/identity.h"
#include "net/tls.h"

#include <memory>
#include <string>

Identity NewIdentity(const std::string& name);

// Both ends of one TLS connection over 127.0.0.1, with their contexts.
struct ConnectedPair {
    std::unique_ptr<TlsContext> serverTls, clientTls;
    std::unique_ptr<NetConnection> server, client;
    std::string serverError, clientError;
};

// Connects a client with identity `client` to a server with `server`.
ConnectedPair ConnectPair(const Identity& server, const Identity& client, int timeoutMs = 5000);
ConnectedPair ConnectPair(TlsContext& serverTls, TlsContext& clientTls, int timeoutMs = 5000);
