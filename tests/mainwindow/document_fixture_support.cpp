// The document windows' fixture: the browsing knowledge base with the form
// "Auftrag", its orders and a sealed document, and a driver that types,
// presses keys, chooses menu items and answers questions.
#include "tests/mainwindow/document_fixture_support.h"

#include <gtest/gtest.h>

#include "controls/label.h"
#include "controls/status_bar.h"
#include "gui/menu.h"
#include "kbd/fields.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

// Builds the knowledge base the document window tests start from, and turns their steps into SDL
// events and commands for the main window. The data is written through short-lived connections
// before any window opens; SetUp then opens the window and puts the driver on it. Driver methods
// that act drain the window before they return, so a test can check the outcome at once, while the
// others only look things up. The driver holds a plain reference to the window and must not
// outlive it.
const char* const kOrderFormDefinition = R"({"version": 1, "name": "Auftrag", "window_title": "Auftrag {Nr}",
 "response_form": "Rückmeldung",
 "fields": [
  {"name": "Jahr", "type": "number", "label": "Jahr", "show": "edit"},
  {"name": "Nr", "type": "number", "label": "Nr", "show": "edit",
   "rules": [{"sequence": {"per": ["Jahr"]}}, {"unique": {"per": ["Jahr"]}}]},
  {"name": "Kunde", "type": "text", "label": "Kunde", "show": "edit", "rules": [{"unique": {}}]},
  {"name": "Status", "type": "text", "label": "Status", "show": "edit", "choices": {"values": ["offen", "erledigt"]}},
  {"name": "Fällig", "type": "date", "label": "Fällig", "show": "edit"},
  {"name": "Leute", "type": "names", "label": "Leute", "show": "edit", "multi": true},
  {"name": "Notiz", "type": "text", "label": "Notiz", "show": "read"},
  {"name": "Intern", "type": "text", "label": "Intern", "show": "hidden"}
 ]})";

namespace {

// An order tied to its form by the name in "$Form". "Fällig" and "Leute" stay unset, while the
// read-only and the hidden field get values a test can look for.
KbdDocument Order(const std::string& title, int year, int number, const std::string& customer) {
    KbdDocument document;
    document.title = title;
    KbdSetField(document, "$Form", "text", {"Auftrag"});
    KbdSetField(document, "Jahr", "number", {year});
    KbdSetField(document, "Nr", "number", {number});
    KbdSetField(document, "Kunde", "text", {customer});
    KbdSetField(document, "Status", "text", {"offen"});
    KbdSetField(document, "Notiz", "text", {"nur zum Lesen"});
    KbdSetField(document, "Intern", "text", {"verborgen"});
    return document;
}

}  // namespace

bool MakeDocumentKnowledgeBase(const std::string& folderName, DocumentFixture& out) {
    // Comes first because it fills in the path and the identity that the steps below open the
    // knowledge base with.
    if (!MakeBrowseKnowledgeBase(folderName, out)) return false;
    std::string err;
    if (!Identity::create("Olga", out.olga, err)) {
        ADD_FAILURE() << err;
        return false;
    }
    {
        // Olga writes a document only she can read.
        std::unique_ptr<KnowledgeBase> theirs = KnowledgeBase::open(out.kbPath, out.olga, err);
        // Olga is the only recipient, so the fixture's own identity, which the window uses, cannot
        // read it.
        KbdDocument sealed;
        sealed.title = "Nur für Olga";
        sealed.recipients = {out.olga.identity};
        // The order matters: the connection is checked before it is used, and Olga's identity is
        // announced before she stores a document. The first failure ends the chain and leaves its
        // reason in err.
        if (!theirs || !theirs->announceIdentity(err) || !theirs->createDocument(sealed, out.sealedId, err)) {
            ADD_FAILURE() << err;
            return false;
        }
    }
    // Olga's connection was closed with the block above; from here on the fixture's own identity
    // writes.
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(out.kbPath, out.identity, err);
    KbdDocument form;
    form.title = "Auftrag";
    // "$Design" marks the document as a form and "$Definition" carries its JSON; the orders name
    // it in "$Form".
    KbdSetField(form, "$Design", "text", {"form"});
    KbdSetField(form, "$Definition", "text", {kOrderFormDefinition});
    // Fixed ids and times: B repeats A's number and is the later one.
    out.orderA = "a0000000-0000-4000-8000-00000000000a";
    out.orderB = "a0000000-0000-4000-8000-00000000000b";
    out.orderC = "a0000000-0000-4000-8000-00000000000c";
    // The form is stored before the orders that refer to it. createDocument gives back a new id,
    // while importDocument takes the id and time it is handed, which keeps the orders the same in
    // each run.
    bool ok = kb && kb->createDocument(form, out.formId, err) &&
              kb->importDocument(out.orderA, Order("Auftrag A", 2024, 1, "Meier"), "2024-05-01T08:00:00.000Z", err) &&
              kb->importDocument(out.orderB, Order("Auftrag B", 2024, 1, "Schulz"), "2024-05-02T08:00:00.000Z", err) &&
              kb->importDocument(out.orderC, Order("Auftrag C", 2023, 5, "Huber"), "2023-05-03T08:00:00.000Z", err);
    if (!ok) ADD_FAILURE() << err;
    return ok;
}

DocumentWindows& DocumentDriver::documents() { return A::documents(w); }

DocumentWindows::OpenDocument* DocumentDriver::open(int rowId) { return documents().openOf(rowId); }

// Opens the document by uuid, drains, and then finds the window by the row id the list gives for
// that uuid.
DocumentWindows::OpenDocument* DocumentDriver::openStored(const std::string& uuid) {
    documents().openWindow(uuid, nullptr);
    w.drain();
    return documents().openOf(A::list(w).idOf(uuid));
}

// The pointer stays owned by the window list, so it must not be used once that window has closed.
DocumentWindows::OpenDocument* DocumentDriver::last() {
    const auto& windows = documents().windows();
    return windows.empty() ? nullptr : windows.back().get();
}

void DocumentDriver::type(AppWindow* window, GuiObject* target, const std::string& text) {
    // A null target leaves the focus where it is, so typing can go on in the same widget.
    if (target) window->root->setFocus(target);
    const unsigned int id = window->windowId;
    for (size_t at = 0; at < text.size();) {
        // SDL's text event holds up to 31 bytes; a character is never cut.
        size_t n = std::min<size_t>(31, text.size() - at);
        while (n > 0 && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) --n;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id;
        // The event was zeroed and its buffer has 32 bytes, so at most 31 copied bytes always
        // leave a terminating zero.
        std::copy_n(text.data() + at, n, e.text.text);
        w.send(e);
        at += n;
    }
    w.drain();
}

void DocumentDriver::key(AppWindow* window, SDL_Keycode key, Uint16 mod) {
    // The key may close the window: its id is kept, not the window.
    const unsigned int id = window->windowId;
    w.send(KeyDown(id, key, mod));
    // The release reuses the press event with type and state changed, so key, modifiers and window
    // id are the same in both.
    SDL_Event up = KeyDown(id, key, mod);
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    w.send(up);
    w.drain();
}

// Finds the menu by its name, not its visible title, and sends the command to the window's root
// with that menu as the sender. An unknown name, or a window without a menu bar, fails the test.
void DocumentDriver::choose(AppWindow* window, const std::string& menu, int command) {
    GuiMenu* found = nullptr;
    if (GuiMenuBar* bar = window->root->findMenuBar())
        for (const GuiMenuBar::TopMenu& top : bar->menus)
            if (top.menu && top.menu->name == menu) found = top.menu;
    ASSERT_NE(found, nullptr) << menu;
    window->root->dispatchCommand(MenuCommand, command, 0, found);
    w.drain();
}

// Closes the question with the given value as its result; the drain then lets the code waiting for
// the answer run.
bool DocumentDriver::answer(int value) {
    auto* dialog = dynamic_cast<GuiDialog*>(A::pendingDialog(w));
    if (!dialog) return false;
    dialog->close(value);
    w.drain();
    return true;
}

bool DocumentDriver::dismiss() {
    // Looks at the main window's modal box, whereas answer() goes by the pending question.
    auto* box = dynamic_cast<GuiDialog*>(w.modal);
    if (!box) return false;
    box->close(ModalResult::OK);
    w.drain();
    return true;
}

std::string DocumentDriver::status() { return A::statusBar(w)->getText(0); }

// Joins the labels lying directly in the dialog with single spaces; the result is empty when no
// question is pending.
std::string DocumentDriver::pendingText() {
    GuiWindow* dialog = A::pendingDialog(w);
    std::string text;
    if (!dialog) return text;
    for (GuiObject* child : dialog->children)
        if (auto* label = dynamic_cast<GuiLabel*>(child)) text += (text.empty() ? "" : " ") + label->text;
    return text;
}

GuiObject* DocumentDriver::named(AppWindow* window, const std::string& name) {
    // Null for a missing window or root as well as for an unknown name, so valueOf() gives an
    // empty string in all three cases.
    return window && window->root ? window->root->findByName(name) : nullptr;
}

std::string DocumentDriver::valueOf(AppWindow* window, const std::string& name) {
    std::string value;
    if (GuiObject* object = named(window, name)) object->getValueText(value);
    return value;
}

void DocumentWindowTestBase::SetUp() {
    // A failure here leaves window and driver null. A derived SetUp has to call this one before it
    // uses either.
    ASSERT_TRUE(MakeDocumentKnowledgeBase(folderName_, fixture));
    window = OpenBrowseWindow(fixture);
    driver = std::make_unique<DocumentDriver>(*window);
}

void DocumentWindowTestBase::TearDown() {
    // The driver goes first, as it refers to the window.
    driver.reset();
    window.reset();
}

KnowledgeBase& DocumentWindowTestBase::kb() { return *MainWindowTestAccess::kb(*window); }
