// Other computers for the replication tests of the window.
#include "tests/mainwindow/replication_support.h"

#include <gtest/gtest.h>

#include "core/ini_file.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"

Peer::Peer(const std::string& name) : id(NewIdentity(name)) {
    std::string err;
    EXPECT_TRUE(id.save(dir.file("default.id"), err)) << err;
}

void Peer::set(const std::string& section, const std::string& key, const std::string& value) {
    IniFile ini;
    ini.load(dir.file("tavri.ini"));
    ini.set(section, key, value);
    std::string err;
    ASSERT_TRUE(ini.save(dir.file("tavri.ini"), err)) << err;
}

std::unique_ptr<TavriProcess> Serve(Peer& peer, int port, const std::string& database, int documents) {
    auto there = MakeKb(peer.kb(), "Wissen", peer.id, database);
    AddDocuments(*there, documents, peer.id.name + " ");
    there.reset();
    return ServeFolder(peer, port);
}

std::unique_ptr<TavriProcess> ServeFolder(Peer& peer, int port) {
    const std::string at = std::to_string(port);
    auto process = std::make_unique<TavriProcess>(
        std::vector<std::string>{"--serve", "--listen", "127.0.0.1", "--port", at}, peer.dir.path());
    EXPECT_TRUE(process->waitForLog("Im Netz angeboten auf Port " + at, 60000)) << process->err();
    return process;
}
