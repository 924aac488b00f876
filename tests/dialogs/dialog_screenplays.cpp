// Plays one screenplay against the application dialogs and exits with the
// player's state, or 3 when a dialog answered otherwise than the journey
// wants.
//
//   dialog_screenplays FILE.demo [SPEED]
//
// The screenplay's file name picks the journey (document_info.demo, ...).
// A journey is a list of dialogs opened one after the other through their
// opening functions with fixture data, each with the answer it must give
// and what its accessors must then say; the next one opens while the host
// takes the answer of the last, as the main window does. Validators are
// installed the way the main window installs them.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "dialogs/definition_dialog.h"
#include "dialogs/document_info_dialog.h"
#include "dialogs/field_dialog.h"
#include "dialogs/folder_choice_dialog.h"
#include "dialogs/identity_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/recipients_dialog.h"
#include "kbd/fields.h"
#include "kbd/form.h"
#include "tests/gui/screenplay_support.h"

namespace {

// One dialog of a journey. `open` returns null when the dialog could not be created, and a null
// `check` means that only the result is compared.
struct Step {
    std::function<GuiDialog*()> open;
    int result;
    // What the accessors must say once the answer arrives: "" or the fault.
    std::function<std::string(GuiDialog*)> check;
};

// Progress through the steps: `next` is the index of the step being played, moves on with each
// answer and equals the number of steps once all are answered. `dialog` is the open dialog of that
// step, or null when none is open.
struct Journey {
    std::vector<Step> steps;
    size_t next = 0;
    GuiDialog* dialog = nullptr;
    int faults = 0;
};

// Shared by OpenNext, TakeAnswer and main; main reads it again after the player has returned, to
// judge the run.
Journey journey;

// Wraps a check on a concrete dialog class for storage in a Step. The cast is not verified at run
// time, so D must be the class that the same step's `open` creates.
template <class D>
std::function<std::string(GuiDialog*)> Check(std::function<std::string(D&)> check) {
    return [check](GuiDialog* dialog) { return check(*static_cast<D*>(dialog)); };
}

// An empty string means a match, so several results can be added up with + and the sum is empty
// only when every part matches.
std::string Want(const std::string& what, const std::string& got, const std::string& want) {
    return got == want ? std::string() : what + " ist \"" + got + "\" statt \"" + want + "\"";
}

// {"24.12.2026", "31.12.2026"} becomes "24.12.2026|31.12.2026". The bar is added only once there
// is text before it, so a single part comes back unchanged.
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "|") + p;
    return out;
}

// ---- the journeys

std::vector<Step> DocumentInfoSteps() {
    auto open = [] {
        std::vector<KbdField> fields{
            {"$Form", "text", {"Notiz"}, {}}, {"Autor", "names", {"Ada", "Bob"}, {}}, {"Menge", "number", {3}, {}}};
        return ShowDocumentInfo("Protokoll", "doc-1", "db-1", "", "unsigniert", fields, {}, true);
    };
    // Keeps just the pointer, which is enough for the string literals passed below; a temporary
    // string's buffer would be gone by the time the check runs.
    auto field = [](const char* want) {
        return Check<DocumentInfoDialog>(
            [want](DocumentInfoDialog& d) { return Want("selectedField", d.selectedField, want); });
    };
    // Checks run on any result that matches, not just OK: removing must name the field "Menge",
    // while closing either way must leave selectedField empty.
    return {{open, RemoveFieldResult, field("Menge")},
            {open, ModalResult::Cancel, field("")},
            {open, ModalResult::OK, field("")}};
}

std::vector<Step> FieldSteps() {
    // Returns an opener instead of a dialog. Name and values are captured by value because the
    // opener runs much later, when this function has long returned.
    auto open = [](const char* name, std::vector<std::string> values) {
        return [name, values] {
            FieldDialog* dialog = AskField("Feld ändern", name, "text", values);
            // A null dialog gets no validator and is passed on, so that OpenNext can report it.
            if (dialog)
                dialog->validator = [](FieldDialog& d, std::string& message) {
                    // The name is checked first and supplies its own message. The number of values
                    // comes second: 10000 still pass, 10001 are refused.
                    if (!KbdValidFieldName(d.name(), message)) return false;
                    if (d.values().size() > 10000) {
                        message = "Höchstens 10000 Werte";
                        return false;
                    }
                    return true;
                };
            return static_cast<GuiDialog*>(dialog);
        };
    };
    return {{open("Ort", {"Bonn"}), ModalResult::OK, Check<FieldDialog>([](FieldDialog& d) {
                 // The three comparisons are joined, so one log line shows every accessor that
                 // differs.
                 return Want("name", d.name(), "Termin") + Want("type", d.type(), "date") +
                        Want("values", Join(d.values()), "24.12.2026|31.12.2026");
             })},
            {open("Ort", {}), ModalResult::Cancel, nullptr},
            {open("Ort", {}), ModalResult::OK,
             Check<FieldDialog>([](FieldDialog& d) { return Want("name", d.name(), "Ort"); })}};
}

std::vector<Step> FormEditSteps() {
    auto open = [] {
        FormEditDialog* dialog =
            EditForm("Maske bearbeiten: Notiz", "Definition der Maske (JSON, doc/fields.md Abschnitt 4):", "{}");
        if (dialog)
            dialog->validator = [](FormEditDialog& d, std::string& message) {
                // The parsed form is thrown away; what counts is whether parsing succeeds and the
                // message it leaves for the dialog.
                KbForm form;
                return KbFormParse(d.definition(), form, message);
            };
        return static_cast<GuiDialog*>(dialog);
    };
    // Compared character by character with what the dialog returns, so the screenplay has to enter
    // exactly this text, spaces included.
    const std::string good = R"({"version": 1, "name": "Notiz", "fields": []})";
    // The last step is cancelled and still checked: the definition then holds "{}" and one line
    // break, which shows that Return was taken as text and did not accept.
    return {{open, ModalResult::OK,
             Check<FormEditDialog>([good](FormEditDialog& d) { return Want("definition", d.definition(), good); })},
            {open, ModalResult::Cancel, nullptr},
            {open, ModalResult::Cancel,
             Check<FormEditDialog>([](FormEditDialog& d) { return Want("definition", d.definition(), "{}\n"); })}};
}

std::vector<Step> ChooseFormSteps() {
    auto open = [] { return static_cast<GuiDialog*>(ChooseForm({"Notiz", "Aufgabe"})); };
    // Positions refer to the list given to ChooseForm: 1 is "Aufgabe", and -1 stands for no form
    // chosen. The number is turned into text so that Want can compare it.
    auto chosen = [](int want) {
        return Check<ChooseFormDialog>(
            [want](ChooseFormDialog& d) { return Want("chosen", std::to_string(d.chosen()), std::to_string(want)); });
    };
    return {
        {open, ModalResult::OK, chosen(1)}, {open, ModalResult::Cancel, nullptr}, {open, ModalResult::OK, chosen(-1)}};
}

std::vector<Step> FolderChoiceSteps() {
    auto open = [] {
        return static_cast<GuiDialog*>(ChooseFolder("In Ordner ablegen", "Ordner für „Protokoll“:",
                                                    {{"a", "", "Archiv"}, {"b", "", "Büro"}, {"c", "a", "2026"}}));
    };
    // Compares with the first string of a folder entry, not its label: choosing "2026" has to give
    // "c".
    auto folder = [](const char* want) {
        return Check<FolderDialog>(
            [want](FolderDialog& d) { return Want("selectedFolder", d.selectedFolder(), want); });
    };
    return {{open, ModalResult::OK, folder("c")},
            {open, ModalResult::Cancel, nullptr},
            {open, ModalResult::OK, folder("a")}};
}

std::vector<Step> RecipientsSteps() {
    auto open = [] {
        std::vector<EncryptRecipient> keys{{{"id-ada", "Ada", "k1", std::string(32, '\x01')}, "0a0a 0a0a"},
                                           {{"id-bob", "Bob", "k2", std::string(32, '\x02')}, "0b0b 0b0b"},
                                           {{"id-eve", "", "k3", std::string(32, '\x03')}, "0e0e 0e0e"}};
        return static_cast<GuiDialog*>(
            ChooseRecipients("\"Protokoll\" lesen können Sie und:", keys, {"id-ada"}, true, "Verschlüsselt für: Ada"));
    };
    // Join makes the comparison cover the whole selection: a second chosen id would add a bar and
    // fail the step.
    auto chosen = [](const char* want) {
        return Check<EncryptDialog>([want](EncryptDialog& d) { return Want("chosen", Join(d.chosen()), want); });
    };
    return {{open, ModalResult::OK, chosen("id-bob")},
            {open, DecryptResult, nullptr},
            {open, ModalResult::Cancel, nullptr},
            {open, ModalResult::OK, chosen("id-ada")}};
}

std::vector<Step> IdentitySteps() {
    auto open = [] {
        IdentityDialog::Info info{"Ada", "ab12 cd34 ef56 0789 ab12 cd34 ef56 0789", "id-ada", "(nur im Speicher)",
                                  "ohne Passwort"};
        return static_cast<GuiDialog*>(ShowIdentity(info, "ID geladen"));
    };
    std::vector<Step> steps;
    // Makes one step per result code from rename to export. This relies on the codes being
    // consecutive, and the screenplay must trigger them in ascending order; a code added in
    // between adds a dialog to the journey.
    for (int code = RenameIdentityResult; code <= ExportIdentityResult; ++code) steps.push_back({open, code, nullptr});
    steps.push_back({open, ModalResult::Cancel, nullptr});
    steps.push_back({open, ModalResult::OK, nullptr});
    return steps;
}

std::vector<Step> PasswordSteps() {
    // `repeat` is captured twice, by the opener and by the validator, because the validator is
    // called after the opener has returned.
    auto open = [](bool repeat) {
        return [repeat] {
            PasswordDialog* dialog =
                AskPassword("Passwort", repeat ? "Passwort für die neue ID:" : "Passwort der ID:", repeat);
            if (dialog)
                dialog->validator = [repeat](const std::string& password, std::string& message) {
                    // A new password just has to be non-empty, so "neu 1" passes; an existing one
                    // has to be exactly "richtig", and anything else keeps the dialog open with
                    // the message.
                    if (repeat && password.empty()) {
                        message = "Bitte ein Passwort eingeben";
                        return false;
                    }
                    if (!repeat && password != "richtig") {
                        message = "Falsches Passwort";
                        return false;
                    }
                    return true;
                };
            return static_cast<GuiDialog*>(dialog);
        };
    };
    auto password = [](const char* want) {
        return Check<PasswordDialog>([want](PasswordDialog& d) { return Want("password", d.password(), want); });
    };
    return {{open(true), ModalResult::OK, password("neu 1")},
            {open(false), ModalResult::Cancel, nullptr},
            {open(false), ModalResult::OK, password("richtig")}};
}

// Holds functions, not finished steps, so only the journey picked in main is built. The keys must
// match the screenplays' file names without extension.
const std::map<std::string, std::function<std::vector<Step>()>> kJourneys{
    {"document_info", DocumentInfoSteps}, {"field", FieldSteps},
    {"form_edit", FormEditSteps},         {"choose_form", ChooseFormSteps},
    {"folder_choice", FolderChoiceSteps}, {"recipients", RecipientsSteps},
    {"identity", IdentitySteps},          {"password", PasswordSteps},
};

void OpenNext(ScreenplayApp& app) {
    // Cleared first, so that after the last step no old pointer is left for TakeAnswer to match.
    journey.dialog = nullptr;
    if (journey.next >= journey.steps.size()) return;
    journey.dialog = journey.steps[journey.next].open();
    app.pendingDialog = journey.dialog;
    // Without a dialog no answer can arrive, so the journey stands still here: `next` stays short
    // of the end, and main sees both that and the fault.
    if (!journey.dialog) {
        SDL_Log("Dialog %zu öffnet nicht", journey.next + 1);
        ++journey.faults;
    }
}

void TakeAnswer(ScreenplayApp& app, GuiEvent& event) {
    // Other commands, and answers from dialogs that are not part of the journey, pass by without
    // moving it on.
    if (event.command != DialogClosedCommand || !journey.dialog || event.source != journey.dialog) return;
    const Step& step = journey.steps[journey.next];
    std::string fault;
    // A wrong result is a fault by itself and the check is skipped, since its expected values
    // belong to the expected result.
    if (event.value != step.result)
        fault = "Ergebnis " + std::to_string(event.value) + " statt " + std::to_string(step.result);
    else if (step.check)
        fault = step.check(journey.dialog);
    if (!fault.empty()) {
        SDL_Log("Dialog %zu: %s", journey.next + 1, fault.c_str());
        ++journey.faults;
    }
    // Moves on after a fault too, so one wrong answer does not stop the remaining dialogs and each
    // fault gets its own log line.
    ++journey.next;
    OpenNext(app);
}

}  // namespace

int main(int argc, char** argv) {
    // The stem drops folder and extension: "demos/password.demo" becomes "password".
    const std::string stem = argc > 1 ? std::filesystem::path(argv[1]).stem().string() : "";
    auto found = kJourneys.find(stem);
    if (argc > 1 && found == kJourneys.end()) {
        SDL_Log("keine Reise für %s", stem.c_str());
        return 3;
    }
    // The application has to exist before the first dialog opens, and the answer handler is
    // installed before that as well, so that no answer can be missed.
    const int state = RunScreenplay(argc, argv, [&] {
        auto app = std::make_unique<ScreenplayApp>(900, 700);
        journey.steps = found->second();
        app->onCommand = TakeAnswer;
        OpenNext(*app);
        return app;
    });
    // Only player state 2 is weighed against the journey; any other state is returned unchanged,
    // even when there were faults.
    if (state == 2 && (journey.faults || journey.next != journey.steps.size())) {
        // With 3 answers taken and 1 fault it reports 2. A dialog that fails to open adds a fault
        // without advancing `next`, so the min keeps 0 answers and 1 fault at 0 instead of
        // wrapping the unsigned difference.
        SDL_Log("%zu von %zu Dialogen richtig beantwortet",
                journey.next - std::min<size_t>(journey.next, journey.faults), journey.steps.size());
        return 3;
    }
    return state;
}
