// LAN discovery: a searcher broadcasts {"protocol":1,"tavri":"discover"} over
// UDP on each known port; every running server hears it on the port of its
// TCP listener and answers the sender directly with who it is and where it
// listens.
#pragma once

#include <string>
#include <vector>

class NetCancel;

struct NetDiscoverOptions {
    std::vector<int> ports;             // ports to ask, in order
    std::vector<std::string> hosts;     // dotted IPv4 addresses; empty: the broadcast addresses
    int waitMs = 1500;                  // how long answers are collected
    std::string skipInstance;           // answers of this server instance are left out
    const NetCancel* cancel = nullptr;  // cancelled: the search ends at once with what it has
};

// One server that answered.
struct NetFound {
    std::string address;  // the IPv4 address the answer came from
    int port = 0;         // the TCP port it listens on
    std::string computer, name, identity, fingerprint, instance, program;

    // How it is shown and connected to: the address alone on 7777, else
    // address ":" port.
    std::string host() const;
};

// One search on the caller's thread; returns after waitMs (at once when no
// request could be sent, with the reason in error, or when it is cancelled). Finding nobody is no
// error: the list and the error are empty.
std::vector<NetFound> NetDiscover(const NetDiscoverOptions& options, std::string& error);

// The request datagram and the answer a server gives; shared by the searcher
// and the server's responder.
std::string NetDiscoverRequest();
std::string NetDiscoverAnswer(const std::string& computer, const std::string& fingerprint, const std::string& identity,
                              const std::string& instance, const std::string& name, int port,
                              const std::string& program);
// Whether a datagram is a discovery request.
bool NetIsDiscoverRequest(const std::string& datagram);
// Reads an answer datagram that came from the address. False for anything
// that is no answer or names no valid port; members of other types count as
// missing.
bool NetReadDiscoverAnswer(const std::string& datagram, const std::string& from, NetFound& out);
