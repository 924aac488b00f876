// The knowledge base the organising tests work on: the browsing fixture with
// the folder "Projekte/Alt" holding two documents and an empty subfolder,
// a meeting with three responses and the form "Bestellung"; and helpers
// that answer the window's questions and read its menus.
#pragma once

#include <string>
#include <vector>

#include "tests/mainwindow/document_fixture_support.h"

struct OrganiseFixture : BrowseFixture {
    std::string projekte, alt, leer, privat;  // folder uuids: Projekte, Projekte/Alt, Projekte/Alt/Leer, Privat
    std::string oldOne, oldTwo;               // "Altlast eins" and "Altlast zwei", filed in Projekte/Alt
    std::string meeting;                      // "Besprechung"
    std::vector<std::string> answers;         // its responses "Antwort eins" to "Antwort drei"
    std::string orderForm;                    // the design of "Bestellung"
};

// The definition of "Bestellung" as stored, with its author's layout.
extern const char* const kBestellungDefinition;

bool MakeOrganiseKnowledgeBase(const std::string& folderName, OrganiseFixture& out);

// A main window on a knowledge base of the fixture, made afresh for each
// test, with a driver for its questions and windows.
class OrganiseTestBase : public ::testing::Test {
protected:
    explicit OrganiseTestBase(std::string folderName) : folderName_(std::move(folderName)) {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override;
    void TearDown() override;
    KnowledgeBase& kb();
    // The title and text of the pending question ("" when none).
    std::string pendingTitle();
    // The pending input box answered with OK and this text; false when none is pending.
    bool answerInput(const std::string& text);
    // The list row of each document selected, in this order.
    void select(const std::vector<std::string>& uuids);
    // A command as a menu item of the main window sends it.
    void command(unsigned short id);
    // The names of the items of the open popup menu of the main window; empty when none is open.
    std::vector<std::string> openMenuItems(std::string* menuName = nullptr);
    int folderRow(const std::string& uuid);
    int itemRow(int itemId);

    OrganiseFixture fixture;
    LogLines log;
    std::unique_ptr<RecordingMainWindow> window;
    std::unique_ptr<DocumentDriver> driver;

private:
    std::string folderName_;
};
