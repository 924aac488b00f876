// The window and the other computers of the replication tests.
#include "tests/mainwindow/replication_support.h"

#include <gtest/gtest.h>

#include "controls/label.h"
#include "core/ini_file.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"

using A = MainWindowTestAccess;

// Sets up both ends of a replication before either starts. The window's settings, identity and
// knowledge base are on disk before start() reads them, and a peer's folder is filled and closed
// before a server process is launched over it. A test then moves the window forward by pumping
// passes until a condition holds, and reads the prompt and the log in between.
NetWindow::NetWindow(const std::string& name, const std::string& settings, bool netAllowed) : OpeningWindow(name) {
    WriteFile(settingsPath, "[KnowledgeBase]\nFolder=kbs\n" + settings);
    me = NewIdentity("Ich");
    std::string err;
    EXPECT_TRUE(me.save(idPath, err)) << err;
    if (netAllowed) {
        auto made = MakeKb(kbPath(), "Wissen", me);
        AddDocuments(*made, 3, "Hier ");
        database = made->databaseUuid;
    } else {
        makeKb(kbPath(), "Wissen", me);
    }
    start();
    A::files(*window).openKnowledgeBase(kbPath());
    settleWorker();
}

bool NetWindow::pumpUntil(const std::function<bool()>& done, int ms) {
    Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
    while (!done()) {
        // The signed difference stays right when the tick counter wraps: with end = 5 after the
        // wrap and now = 0xFFFFFFFE it is -7, so the wait goes on.
        if (static_cast<int32_t>(SDL_GetTicks() - end) >= 0) return false;
        window->runPass();
        SDL_Delay(2);
    }
    return true;
}

bool NetWindow::idle() { return !A::replication(*window).running() && A::pendingKind(*window) == MainWindow::None; }

std::string NetWindow::prompt() {
    std::string text;
    GuiWindow* box = A::pendingDialog(*window);
    // Without an open question the loop runs over an empty list and the text stays empty.
    for (GuiObject* child : box ? box->children : std::vector<GuiObject*>{})
        if (auto* label = dynamic_cast<GuiLabel*>(child)) text += (text.empty() ? "" : "\n") + label->text;
    return text;
}

std::string NetWindow::logText() {
    std::string all;
    for (const ReplicationLogEntry& e : A::replication(*window).log().read(2000)) all += e.kind + "|" + e.text + "\n";
    return all;
}

std::string Port(int port) { return std::to_string(port); }

Peer::Peer(const std::string& name) : id(NewIdentity(name)) {
    std::string err;
    EXPECT_TRUE(id.save(dir.file("default.id"), err)) << err;
}

void Peer::set(const std::string& section, const std::string& key, const std::string& value) {
    IniFile ini;
    // The result is ignored because the first set() may find no file; loading first keeps the keys
    // set before.
    ini.load(dir.file("tavri.ini"));
    ini.set(section, key, value);
    std::string err;
    ASSERT_TRUE(ini.save(dir.file("tavri.ini"), err)) << err;
}

std::unique_ptr<TavriProcess> Serve(Peer& peer, int port, const std::string& database, int documents) {
    auto there = MakeKb(peer.kb(), "Wissen", peer.id, database);
    AddDocuments(*there, documents, peer.id.name + " ");
    // Closes the file before the server process opens it.
    there.reset();
    return ServeFolder(peer, port);
}

std::unique_ptr<TavriProcess> ServeFolder(Peer& peer, int port) {
    const std::string at = std::to_string(port);
    auto process = std::make_unique<TavriProcess>(
        std::vector<std::string>{"--serve", "--listen", "127.0.0.1", "--port", at}, peer.dir.path());
    // Once this line is logged a caller can dial the port at once.
    EXPECT_TRUE(process->waitForLog("Im Netz angeboten auf Port " + at, 60000)) << process->err();
    return process;
}
