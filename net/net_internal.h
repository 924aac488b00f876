// Helpers shared by the network files and nobody else.
#pragma once

#include "core/mutex.h"
#include "core/thread.h"
#include "net/tls.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>

// A connection that passed its TLS handshake and sent its hello: what the
// server's session starts from.
struct NetGreeting {
    std::unique_ptr<NetConnection> connection;
    std::string peerAddress;
    nlohmann::json hello;
};

// One handshake in progress on a thread of its own.
struct NetHandshake {
    CoreThread thread;
    std::string address;
    int watch = -1;  // a duplicate of the socket: shutting it down cuts the handshake
    bool cut = false;
    bool greeted = false;  // passed TLS and hello; no longer cut to make room
    bool done = false;     // the thread has ended and may be joined
};

struct NetServerPending {
    CoreMutex mutex;
    CoreCondition ready;                                  // a greeting arrived, or the server stops
    std::list<std::unique_ptr<NetHandshake>> handshakes;  // oldest first
    std::deque<NetGreeting> greeted;
};

// Sets SIGPIPE to be ignored on the first call in the process.
void NetIgnoreSigpipe();

// Tolerant readers of members of peers' JSON: a missing member or one of
// another type gives the default, never an exception.
std::string NetJsonText(const nlohmann::json& obj, const char* key, const std::string& def = "");
int64_t NetJsonInt(const nlohmann::json& obj, const char* key, int64_t def = 0);
bool NetJsonBool(const nlohmann::json& obj, const char* key, bool def = false);
// A text a peer says of itself (its name, its computer, what it claims in a
// discovery answer), as the program keeps and shows it: control characters
// as blanks, cut to the length of an identity's name. Without the bound a
// peer could make the settings, the log and the questions hold megabytes.
std::string NetJsonPeerText(const nlohmann::json& obj, const char* key);
// Whether the member exists and is a text.
bool NetJsonHasText(const nlohmann::json& obj, const char* key);
