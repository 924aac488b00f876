// The client side of network replication: connect to a computer that offers
// its folder, prove and check identities, then list what it offers or
// replicate in both directions every knowledge base both sides offer. Runs
// on the caller's thread and blocks it.
#pragma once

#include "net/server.h"
#include "replication/replicator.h"

#include <string>
#include <vector>

// Handed to every pull as its ReplicationOptions (the base).
struct NetClientOptions : ReplicationOptions {
    // Tried in order when the host text names none. When it names one of
    // these and an identity is expected, the others are tried after it for
    // that identity alone: the host's server may have come up on another of
    // them, and where the port was taken by this program's own server.
    std::vector<int> ports;
    int timeoutMs = 30000;
    std::string software;          // sent as "program"
    std::string expectedIdentity;  // the identity the host must show; empty: any
    std::string instance;          // this program's own running server, or empty
    int grantWaitMs = 0;           // how long to keep asking a host that has not granted us
    int grantRetryMs = 2000;
    std::string onlyDatabase;  // replicate only this database; empty: all common ones
    // Cancelled from another thread, every wait of the sessions ends at once
    // (with `cancelled`, which is asked between the steps).
    const NetCancel* cancel = nullptr;
};

struct NetHostCatalog {
    std::string host;     // as given
    std::string session;  // "tavri://" host ":" port of the connection made
    bool ok = false;
    std::string error;
    bool notGranted = false;
    bool denied = false;
    NetPeer peer;
    std::vector<NetRemoteKb> kbs;
};

struct NetHostReport {
    std::string host;
    std::string session;
    bool ok = false;
    std::string error;
    bool notGranted = false;
    bool denied = false;
    // The host showed another identity than expected, and not a blocked one.
    bool otherIdentity = false;
    NetPeer peer;
    std::vector<ReplicationReport> reports;  // one per common knowledge base tried
    std::vector<std::string> onlyHere;
    std::vector<std::string> onlyThere;

    std::string summary() const;
};

class NetReplicator {
public:
    static NetHostCatalog listHost(const Identity& identity, const std::string& folder, const std::string& host,
                                   const NetClientOptions& options);
    static NetHostReport replicateHost(const Identity& identity, const std::string& folder, const std::string& host,
                                       const NetClientOptions& options);
};
