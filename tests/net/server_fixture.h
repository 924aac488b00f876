// A running server over a folder of knowledge bases, and clients that talk
// to it message by message.
#pragma once

#include "core/mutex.h"
#include "net/channel.h"
#include "net/server.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>

// One client conversation.
struct Talk {
    std::unique_ptr<TlsContext> tls;
    std::unique_ptr<NetConnection> conn;
    std::unique_ptr<Channel> ch;
    std::string error;

    bool send(const nlohmann::json& h, const std::string& payload = "") { return ch->send(h, payload, error); }
    // One answer; a null header when none came.
    nlohmann::json recv(std::string* payload = nullptr) {
        nlohmann::json h;
        std::string p;
        if (!ch->recv(h, p, error)) return nlohmann::json();
        if (payload) *payload = p;
        return h;
    }
    nlohmann::json ask(const nlohmann::json& h, const std::string& payload = "", std::string* answerPayload = nullptr) {
        if (!send(h, payload)) return nlohmann::json();
        return recv(answerPayload);
    }
};

class ServerFixture : public testing::Test {
protected:
    ServerFixture();
    ~ServerFixture() override;

    NetServerOptions options();
    void start(const NetServerOptions& o);
    void start() { start(options()); }

    Talk connect(const Identity& id, int timeoutMs = 5000);
    // Connects and greets; the answer to the hello in `answer`.
    Talk greet(const Identity& id, nlohmann::json* answer = nullptr, const std::string& name = "");
    nlohmann::json hello(const Identity& id, const std::string& name = "") const;

    std::vector<std::string> logs();
    // Waits until a log line contains the text.
    bool waitForLog(const std::string& text, int ms = 5000);

    TempDir dir;
    std::string folder;
    Identity serverId, clientId;
    NetServer server;

    CoreMutex mutex;
    std::set<std::string> granted;  // identity UUIDs
    std::vector<std::string> logLines;
    std::vector<std::string> replicatedPaths;
};
