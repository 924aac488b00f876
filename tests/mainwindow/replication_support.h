// The replication tests of the window: the window over a folder of its own
// with the knowledge base "Wissen", and other computers, each a folder with
// an identity and settings of its own, serving through the real program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/identity.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/net/process_support.h"
#include "tests/support/test_support.h"

// The window over a folder with the knowledge base "Wissen" made with its
// own identity; automatic runs stay off unless the settings say otherwise.
struct NetWindow : OpeningWindow {
    NetWindow(const std::string& name, const std::string& settings, bool netAllowed);
    std::string kbPath() const { return kbs + "/wissen.kb"; }
    // Runs passes until done() holds; false after ms.
    bool pumpUntil(const std::function<bool()>& done, int ms = 30000);
    // No task on the worker and no question open.
    bool idle();
    // Every line of the pending message box, joined by line feeds.
    std::string prompt();
    // The replication log as "kind|text" lines.
    std::string logText();
    Identity me;
    std::string database;
};

std::string Port(int port);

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
