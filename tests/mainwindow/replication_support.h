// Other computers for the replication tests of the window: a folder with an
// identity and settings of its own, serving a replica through the real
// program.
#pragma once

#include <memory>
#include <string>

#include "core/identity.h"
#include "tests/net/process_support.h"
#include "tests/support/test_support.h"

// Another computer: a folder with its identity file and its settings.
struct Peer {
    explicit Peer(const std::string& name);
    void set(const std::string& section, const std::string& key, const std::string& value);
    std::string fp() const { return Identity::fingerprint(id.public_key); }
    std::string kb() const { return dir.file("wissen.kb"); }
    TempDir dir;
    Identity id;
};

// The peer's knowledge base "Wissen" (a replica of the database, or a new
// one) with documents, served on 127.0.0.1 at the port; the server runs
// when this returns.
std::unique_ptr<TavriProcess> Serve(Peer& peer, int port, const std::string& database, int documents);
// The peer's folder served as it is.
std::unique_ptr<TavriProcess> ServeFolder(Peer& peer, int port);
