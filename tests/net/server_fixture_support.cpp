// A running server over a folder of knowledge bases for the network tests.
#include "tests/net/server_fixture.h"

#include "core/blocked_identities.h"
#include "core/files.h"

#include <chrono>
#include <thread>

// Runs a real NetServer on loopback for one test and lets the test talk to it as a client. The
// constructor prepares a folder and two fresh identities; a test fills the grants, calls start,
// then connect or greet. The server's callbacks report back into the fixture's lists, which the
// mutex guards because the test reads them meanwhile.
ServerFixture::ServerFixture()
    : folder(dir.file("kb")), serverId(NewIdentity("Server")), clientId(NewIdentity("Client")) {
    Utf8CreateDirectories(folder);
}

ServerFixture::~ServerFixture() {
    // Stopped by hand because the mutex and the lists the callbacks use are declared after the
    // server and so are destroyed before it.
    server.stop();
    // The block list lives outside the fixture, so an entry left in it would reach the next test.
    KbSetBlockedIdentities({});
}

NetServerOptions ServerFixture::options() {
    NetServerOptions o;
    o.listen = "127.0.0.1";
    // Port 0 lets the kernel pick a free port; connect asks the server which one it became.
    o.ports = {0};
    o.timeoutMs = 5000;
    o.software = "Tavri Tavri 0.0.1";
    o.folder = [this] { return folder; };
    o.isGranted = [this](const NetPeer& p) {
        CoreLock l(mutex);
        return granted.count(p.identity) > 0;
    };
    o.log = [this](const std::string& line) {
        CoreLock l(mutex);
        logLines.push_back(line);
    };
    o.replicated = [this](const std::string& path) {
        CoreLock l(mutex);
        replicatedPaths.push_back(path);
    };
    return o;
}

void ServerFixture::start(const NetServerOptions& o) {
    std::string err;
    ASSERT_TRUE(server.start(serverId, o, err)) << err;
}

Talk ServerFixture::connect(const Identity& id, int timeoutMs) {
    Talk t;
    t.tls = TlsContext::create(id, false, t.error);
    EXPECT_TRUE(t.tls) << t.error;
    t.conn = NetConnection::connect(*t.tls, "127.0.0.1", server.port(), timeoutMs, t.error);
    EXPECT_TRUE(t.conn) << t.error;
    if (t.conn) t.ch = std::make_unique<Channel>(t.conn.get());
    return t;
}

nlohmann::json ServerFixture::hello(const Identity& id, const std::string& name) const {
    return {{"op", "hello"},
            {"protocol", 1},
            {"name", name.empty() ? id.name : name},
            {"program", "Test"},
            {"instance", ""}};
}

Talk ServerFixture::greet(const Identity& id, nlohmann::json* answer, const std::string& name) {
    Talk t = connect(id);
    if (!t.ch) return t;
    nlohmann::json a = t.ask(hello(id, name));
    if (answer) *answer = a;
    return t;
}

std::vector<std::string> ServerFixture::logs() {
    CoreLock l(mutex);
    return logLines;
}

bool ServerFixture::waitForLog(const std::string& text, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        // Searches a copy from the first line on, so a line logged before the call counts too.
        for (const auto& l : logs())
            if (l.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
