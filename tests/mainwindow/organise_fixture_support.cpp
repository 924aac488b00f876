// The organising fixture: the browsing knowledge base with more folders,
// responses and a form, a window opened on it, and the test base's helpers.
#include "tests/mainwindow/organise_fixture_support.h"

#include "controls/input_box.h"
#include "controls/label.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/menu.h"
#include "kbd/fields.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

// Fills a knowledge base through a handle of its own, then lets each test drive a window opened on
// the same fixture. The handle ends with MakeOrganiseKnowledgeBase, before SetUp opens that
// window. The helpers reach the window's state through MainWindowTestAccess, so they need a SetUp
// that ran to its end.
const char* const kBestellungDefinition = R"({
  "version": 1,
  "name":    "Bestellung",
  "fields": [ {"name": "Menge", "type": "number"} ]
})";

bool MakeOrganiseKnowledgeBase(const std::string& folderName, OrganiseFixture& out) {
    if (!MakeBrowseKnowledgeBase(folderName, out)) return false;
    std::string err;
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(out.kbPath, out.identity, err);
    if (!kb) {
        ADD_FAILURE() << err;
        return false;
    }
    for (const KbFolder& f : kb->folders()) {
        if (f.name == "Projekte") out.projekte = f.uuid;
        if (f.name == "Privat") out.privat = f.uuid;
    }
    // A parent's uuid in "$Ref" is what makes the document a response. Failures leave their reason
    // in the shared `err`, reported once at the end.
    auto make = [&](const std::string& title, const std::string& parent, std::string& uuid) {
        KbdDocument d;
        d.title = title;
        if (!parent.empty()) KbdSetField(d, "$Ref", "text", {parent});
        return kb->createDocument(d, uuid, err);
    };
    // The order matters: "Leer" needs the uuid of "Alt", and filing needs those of the documents.
    // The chain stops at the first failure, so `err` keeps its reason.
    bool ok = kb->createFolder("Alt", out.projekte, out.alt, err) && kb->createFolder("Leer", out.alt, out.leer, err) &&
              make("Altlast eins", "", out.oldOne) && make("Altlast zwei", "", out.oldTwo) &&
              kb->addToFolder(out.alt, out.oldOne, err) && kb->addToFolder(out.alt, out.oldTwo, err) &&
              make("Besprechung", "", out.meeting);
    for (const char* title : {"Antwort eins", "Antwort zwei", "Antwort drei"}) {
        std::string uuid;
        // After a failure nothing more is created, but an empty uuid is still pushed, so `answers`
        // gets three entries either way.
        ok = ok && make(title, out.meeting, uuid);
        out.answers.push_back(uuid);
    }
    KbdDocument form;
    form.title = "Bestellung";
    KbdSetField(form, "$Design", "text", {"form"});
    KbdSetField(form, "$Definition", "text", {kBestellungDefinition});
    ok = ok && kb->createDocument(form, out.orderForm, err);
    // Read, so that the rows the tests change stand out when they turn bold.
    std::vector<std::string> read{out.oldOne, out.oldTwo, out.meeting, out.orderForm};
    read.insert(read.end(), out.answers.begin(), out.answers.end());
    ok = ok && kb->markRead(read, true, err);
    if (!ok) ADD_FAILURE() << err;
    return ok;
}

void OrganiseTestBase::SetUp() {
    ASSERT_TRUE(MakeOrganiseKnowledgeBase(folderName_, fixture));
    window = OpenBrowseWindow(fixture);
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    driver = std::make_unique<DocumentDriver>(*window);
}

// Runs even when an assertion ended SetUp early; resetting an empty pointer does nothing. The
// driver was built on *window and therefore goes first.
void OrganiseTestBase::TearDown() {
    driver.reset();
    window.reset();
}

KnowledgeBase& OrganiseTestBase::kb() { return *A::kb(*window); }

std::string OrganiseTestBase::pendingTitle() {
    GuiWindow* dialog = A::pendingDialog(*window);
    if (!dialog || !dialog->owner) return "";
    // The box shows each line of its text as a label of its own.
    std::string text;
    // A flag rather than a test for empty text: an empty first label must still be followed by a
    // line break. The labels "A", "" and "B" give "A\n\nB".
    bool first = true;
    for (GuiObject* child : dialog->children)
        if (auto* label = dynamic_cast<GuiLabel*>(child)) {
            text += (first ? "" : "\n") + label->text;
            first = false;
        }
    return dialog->owner->title + ": " + text;
}

bool OrganiseTestBase::answerInput(const std::string& text) {
    // The cast also yields null for a pending dialog of another kind, which is then left
    // unanswered.
    auto* box = dynamic_cast<GuiInputDialog*>(A::pendingDialog(*window));
    if (!box) return false;
    box->input->setText(text);
    return driver->answer(ModalResult::OK);
}

void OrganiseTestBase::select(const std::vector<std::string>& uuids) {
    GuiTreeListCtrl* list = A::documentList(*window);
    list->setSelectedIndex(-1, false);
    std::vector<int> indices;
    for (const std::string& uuid : uuids) {
        const size_t at = A::rowPositions(*window).find(A::list(*window).idOf(uuid));
        // A failure leaves only this helper, with the selection already cleared; the calling test
        // runs on. Documents created since the last refresh need A::refreshList first.
        ASSERT_NE(at, RowPositions::npos) << uuid;
        indices.push_back(static_cast<int>(at));
    }
    list->setSelection(indices, false);
}

void OrganiseTestBase::command(unsigned short id) {
    MainAppWindow->root->dispatchCommand(MenuCommand, id, 0, MainAppWindow->root);
    window->drain();
}

std::vector<std::string> OrganiseTestBase::openMenuItems(std::string* menuName) {
    std::vector<std::string> names;
    GuiWindow* root = MainAppWindow->root;
    if (root->popups.empty()) return names;
    auto* menu = dynamic_cast<GuiMenu*>(root->popups.back());
    if (!menu) return names;
    if (menuName) *menuName = menu->name;
    // A null entry becomes "", so positions in the result match those in the menu.
    for (const GuiMenuItem* item : menu->items) names.push_back(item ? item->name : "");
    return names;
}

// Gives -1 both for a uuid without an item and for an item absent from the tree, which is how
// tests see that a folder is gone.
int OrganiseTestBase::folderRow(const std::string& uuid) {
    auto known = A::folderItems(*window).find(uuid);
    return known == A::folderItems(*window).end() ? -1 : itemRow(known->second);
}

// The result is an item index, not a drawn row; rowOfItem converts it for pointer positions. Look
// it up again after the tree changes.
int OrganiseTestBase::itemRow(int itemId) {
    const GuiTreeListCtrl* tree = A::navigationTree(*window);
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == itemId) return i;
    return -1;
}
