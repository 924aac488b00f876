// The browsing fixture with what the document windows need: the form
// "Auftrag" (a number in sequence and unique per year, a unique customer, a
// choice, a date, names, a read and a hidden field, a window title and a
// response form that does not exist), orders of which two share a number,
// and a document sealed only for another identity; and helpers that drive a
// document window as a user would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/mainwindow/browse_fixture_support.h"

class GuiTextCtrl;

struct DocumentFixture : BrowseFixture {
    Identity olga;         // the only one who can read the sealed document
    std::string formId;    // the design of "Auftrag"
    std::string sealedId;  // "Nur für Olga"
    std::string orderA;    // "Auftrag A": 2024, Nr 1, Kunde Meier
    std::string orderB;    // "Auftrag B": 2024, Nr 1 as well, Kunde Schulz
    std::string orderC;    // "Auftrag C": 2023, Nr 5, Kunde Huber
};

// The form's definition as stored.
extern const char* const kOrderFormDefinition;

bool MakeDocumentKnowledgeBase(const std::string& folderName, DocumentFixture& out);

// Drives a main window with document windows through real events.
class DocumentDriver {
public:
    explicit DocumentDriver(RecordingMainWindow& window) : w(window) {}

    RecordingMainWindow& w;

    DocumentWindows& documents();
    DocumentWindows::OpenDocument* open(int rowId);
    DocumentWindows::OpenDocument* openStored(const std::string& uuid);
    // The window last opened; null when none is open.
    DocumentWindows::OpenDocument* last();
    // Text typed into a widget of the window, as SDL's text input brings it.
    void type(AppWindow* window, GuiObject* target, const std::string& text);
    void key(AppWindow* window, SDL_Keycode key, Uint16 mod = KMOD_NONE);
    // A menu item of the window's menu bar chosen (the command goes the
    // way a click sends it).
    void choose(AppWindow* window, const std::string& menu, int command);
    // The pending question answered; false when none is pending.
    bool answer(int value);
    // An error box (no question) closed with OK; false when none is open.
    bool dismiss();
    std::string status();
    std::string pendingText();
    GuiObject* named(AppWindow* window, const std::string& name);
    std::string valueOf(AppWindow* window, const std::string& name);
};

// A main window on a knowledge base of the fixture, made afresh for each
// test in a folder of the given name, with a driver for its windows.
class DocumentWindowTestBase : public ::testing::Test {
protected:
    explicit DocumentWindowTestBase(std::string folderName) : folderName_(std::move(folderName)) {}
    void SetUp() override;
    void TearDown() override;
    KnowledgeBase& kb();

    DocumentFixture fixture;
    std::unique_ptr<RecordingMainWindow> window;
    std::unique_ptr<DocumentDriver> driver;

private:
    std::string folderName_;
};
