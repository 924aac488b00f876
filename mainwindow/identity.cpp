// The identity in the window: loading it at start, unlocking it, the identity
// dialog and its buttons for renaming, the password and the export, and
// carrying a changed identity into every knowledge base of the folder.
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "controls/file_dialog.h"
#include "controls/input_box.h"
#include "controls/text_ctrl.h"
#include "core/ini_file.h"
#include "dialogs/identity_dialog.h"
#include "dialogs/password_dialog.h"
#include "mainwindow/identity_flows.h"
#include "mainwindow/network_control.h"
#include "replication/kb_directory.h"
#include "store/knowledge_base.h"

namespace {

// Every password set here costs the same to guess.
const IdentityKdf kWindowPasswordKdf{65536, 3, 4};

// An empty identity is not locked: it means that none is loaded, and callers test for that
// separately.
bool IsLocked(const Identity& id) { return !id.identity.empty() && id.private_key.empty(); }

bool Accepted(int value) { return value == ModalResult::OK; }

const char* PasswordNote(const Identity& id) { return id.protection != 0 ? ", mit Passwort" : ", ohne Passwort"; }

// Compares the normalised spelling without touching the disk: "kb/./a.kb" equals "kb/a.kb", while
// symbolic links are not resolved.
bool SameFileName(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

}  // namespace

IdentityFlows::IdentityFlows(WindowHost& host, NetworkControl& network, ReplicationControl& replication)
    : host_(host), network_(network), replication_(replication) {}

std::string IdentityFlows::identityFile() const {
    return identityFilePath_.empty() ? "(nur im Speicher)" : identityFilePath_;
}

// Loads the identity file or creates it. An empty path creates an identity in memory only, and
// applyIdentity then skips saving. A locked identity counts as loaded; its private key arrives
// later through askUnlock.
void IdentityFlows::loadIdentity(const std::string& path) {
    identityFilePath_ = path;
    std::string reason;
    bool created = false;
    bool loaded = path.empty() ? Identity::create(Identity::systemUserName(), identity_, reason)
                               : Identity::loadOrCreate(path, Identity::systemUserName(), identity_, created, reason);
    // Cleared on each attempt, so a later success does not leave an old failure text behind.
    notLoaded_.clear();
    if (!loaded) {
        // Drops whatever the failed attempt left, because the other methods recognise "no
        // identity" by the empty UUID.
        identity_ = Identity();
        // Seen, not only in a status line that the list's count replaces:
        // the user's documents would otherwise stay read-only unexplained.
        host_.showError("ID nicht geladen", reason);
        notLoaded_ = "ID nicht geladen: " + reason;
        host_.setStatus(notLoaded_);
        host_.requestFrame();
        return;
    }
    KnowledgeBase::rememberKey(identity_);
    if (path.empty())
        SDL_Log("ID nur im Speicher (Drehbuch)");
    else
        SDL_Log(created ? "ID angelegt: %s" : "ID geladen: %s", path.c_str());
    const char* protection = identity_.protection == 0 ? ", ohne Passwort"
                             : IsLocked(identity_)     ? ", mit Passwort, gesperrt"
                                                       : ", mit Passwort";
    SDL_Log("ID: %s (%s, %s)%s", identity_.name.c_str(), identity_.identity.c_str(),
            Identity::fingerprint(identity_.public_key).c_str(), protection);
}

// The dialog's check does the unlocking; takeUnlockAnswer then continues with the step named by
// followUp. That way an action that needs the private key can ask for the password and resume.
void IdentityFlows::askUnlock(const std::string& prompt, Pending followUp) {
    PasswordDialog* dialog = AskPassword("Passwort", prompt, false);
    if (!dialog) return;
    dialog->validator = [this](const std::string& password, std::string& message) {
        std::string reason;
        // Unlocks the member itself, so identity_ already holds its private key when the OK answer
        // arrives. The detailed reason goes to the log; the user sees one fixed text.
        if (!identity_.unlock(password, reason)) {
            SDL_Log("ID nicht entsperrt: %s", reason.c_str());
            message = "Falsches Passwort";
            return false;
        }
        // loadIdentity may have registered the identity while it was locked, so it is registered
        // again now that the private key is there.
        KnowledgeBase::rememberKey(identity_);
        return true;
    };
    host_.ask(WindowHost::Unlock, dialog,
              [this, followUp](GuiWindow*, int value) { takeUnlockAnswer(value, followUp); });
}

void IdentityFlows::takeUnlockAnswer(int value, Pending followUp) {
    if (value != ModalResult::OK) {
        // At start-up the waiting callback learns of the refusal and no identity dialog opens.
        // Elsewhere the user returns to the dialog they came from.
        if (followUp != WindowHost::StartUp)
            showIdentityDialog();
        else if (startUp_)
            startUp_(false);
        return;
    }
    SDL_Log("ID entsperrt: %s", identity_.name.c_str());
    if (KnowledgeBase* kb = host_.knowledgeBase()) {
        std::string reason;
        // The open knowledge base gets the unlocked identity before the list is refreshed. An
        // error is shown but does not stop the follow-up.
        if (!kb->setIdentity(identity_, reason)) host_.showError("ID", reason);
    }
    if (host_.knowledgeBase()) {
        host_.refreshList();
        host_.purgeOldOnce();
    }
    // Repeats the button press that had led to the password question. The identity is no longer
    // locked, so identityAction now passes its check instead of asking again.
    switch (followUp) {
    case WindowHost::RenameIdentity:
        identityAction(RenameIdentityResult);
        return;
    case WindowHost::IdentityPassword:
        identityAction(IdentityPasswordResult);
        return;
    case WindowHost::NewIdentity:
        identityAction(NewIdentityResult);
        return;
    case WindowHost::ImportIdentity:
        identityAction(ImportIdentityResult);
        return;
    case WindowHost::StartUp:
        if (startUp_) startUp_(true);
        return;
    default:
        // No action was waiting, so the dialog opens again with the result as its status line.
        identityStatus_ = "ID entsperrt";
        showIdentityDialog();
        return;
    }
}

// Most identity steps end here: they leave their result in identityStatus_, and the reopened
// dialog shows it.
void IdentityFlows::showIdentityDialog() {
    IdentityDialog::Info info;
    if (!identity_.identity.empty()) {
        info.name = identity_.name;
        info.fingerprint = Identity::fingerprint(identity_.public_key);
        info.uuid = identity_.identity;
        info.protection = identity_.protection == 0 ? "ohne Passwort"
                          : IsLocked(identity_)     ? "mit Passwort, gesperrt (nur lesen)"
                                                    : "mit Passwort";
    } else {
        info.name = "(keine ID geladen)";
    }
    info.file = identityFile();
    IdentityDialog* dialog = ShowIdentity(info, identityStatus_);
    // The status is shown once; otherwise the next opening would repeat an old result.
    identityStatus_.clear();
    host_.ask(WindowHost::IdentityOpen, dialog, [this](GuiWindow*, int value) {
        // The range test relies on the button results being consecutive from rename to export.
        // Other answers, such as closing, start nothing.
        if (value >= RenameIdentityResult && value <= ExportIdentityResult) identityAction(value);
    });
}

void IdentityFlows::backToIdentityDialog() { showIdentityDialog(); }

// Entry point for the dialog's buttons and for takeUnlockAnswer after a password. Each case opens
// its own question, and the answer leads back to the identity dialog.
void IdentityFlows::identityAction(int button) {
    // Without an identity only the import can go on; the other buttons return to the dialog with a
    // note.
    if (identity_.identity.empty() && button != ImportIdentityResult) {
        identityStatus_ = "Keine ID geladen";
        showIdentityDialog();
        return;
    }
    bool locked = IsLocked(identity_);
    switch (button) {
    case RenameIdentityResult: {
        // After a correct password takeUnlockAnswer calls this method again with the same button,
        // and the name box below opens.
        if (locked) {
            askUnlock("Zum Ändern des Namens die ID entsperren:", WindowHost::RenameIdentity);
            return;
        }
        GuiWindow* box = GuiInputBox("Neuer Name der ID:", "Name ändern", identity_.name, 0);
        host_.ask(WindowHost::RenameIdentity, box, [this](GuiWindow* dialog, int value) {
            if (Accepted(value))
                takeRenameIdentityAnswer(dialog);
            else
                backToIdentityDialog();
        });
        return;
    }
    case IdentityPasswordResult:
        // Unlocking serves as the check of the old password; the question for the new one follows
        // through takeUnlockAnswer.
        if (locked)
            askUnlock("Zuerst das bisherige Passwort:", WindowHost::IdentityPassword);
        else
            askIdentityPassword();
        return;
    case NewIdentityResult:
        askNewIdentity();
        return;
    case ImportIdentityResult:
        askImportIdentity();
        return;
    case ExportIdentityResult: {
        // Export has no unlock step: takeExportIdentityAnswer saves the identity in its present
        // state, locked or not.
        std::string start = fileDialogFolder(false);
        GuiDialog* dialog = host_.openDialog("ID exportieren", 640, 460, [&](AppWindow* window) {
            return new GuiSaveFileDialog(window, -1, 0, 0, 640, 460, SDL_Color{200, 200, 200, 255}, start, {".id"},
                                         "export.id");
        });
        if (!dialog) return;
        // The cast relies on the factory above, which creates exactly this dialog type.
        auto* files = static_cast<GuiSaveFileDialog*>(dialog);
        files->setFocus(files->nameField);
        host_.ask(WindowHost::ExportIdentity, dialog, [this](GuiWindow* answered, int value) {
            if (Accepted(value))
                takeExportIdentityAnswer(answered);
            else
                backToIdentityDialog();
        });
        return;
    }
    default:
        return;
    }
}

// Later assignments win: the current folder, then HOME or the identity file's folder, then the
// fallback folder. With an identity file and a fallback folder set, an export starts in the
// fallback folder and an import beside the file.
std::string IdentityFlows::fileDialogFolder(bool forImport) const {
    std::string start = ".";
    const char* home = std::getenv("HOME");
    if (!identityFilePath_.empty())
        start = std::filesystem::path(identityFilePath_).parent_path().string();
    else if (home && *home)
        start = home;
    // An import starts in the fallback folder only when there is no identity
    // file to start beside.
    if (!host_.fallbackFolder().empty() && (!forImport || identityFilePath_.empty())) start = host_.fallbackFolder();
    return start;
}

void IdentityFlows::takeRenameIdentityAnswer(GuiWindow* dialog) {
    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
    // Another window type gives an empty name and so ends in the refusal below, like a name of
    // blanks.
    std::string name = box ? TrimSpace(box->getValue()) : std::string();
    // Counted in bytes, as the identity file stores the name.
    if (!name.empty() && name.size() <= 200) {
        // Changed on a copy, so that a failed save in applyIdentity leaves the identity in use as
        // it was. Its error text is then what the dialog shows.
        Identity copy = identity_;
        copy.name = name;
        applyIdentity(copy, "Name geändert");
    } else {
        identityStatus_ = "Der Name darf nicht leer und nicht länger als 200 Zeichen sein";
    }
    showIdentityDialog();
}

// Expects an unlocked identity, which identityAction ensures. An empty input removes an existing
// password, but is refused if there was none.
void IdentityFlows::askIdentityPassword() {
    bool wasProtected = identity_.protection != 0;
    PasswordDialog* dialog = AskPassword("Passwort",
                                         wasProtected ? "Neues Passwort der ID (beide leer: ohne Passwort):"
                                                      : "Passwort für die ID (schützt ihren privaten Schlüssel):",
                                         true);
    if (!dialog) return;
    // The identity with its new password, made by the dialog's check.
    auto changed = std::make_shared<Identity>();
    // The new password is set on a shared copy, because the check and the answer run at different
    // times and both need it. identity_ stays unchanged until the answer is accepted.
    dialog->validator = [this, wasProtected, changed](const std::string& password, std::string& message) {
        if (password.empty() && !wasProtected) {
            message = "Bitte ein Passwort eingeben";
            return false;
        }
        if (password.empty()) {
            // Removing the password is refused as long as an encrypted knowledge base is open or
            // lies in the folder.
            std::string why = passwordNeeded();
            if (!why.empty()) {
                message = "Das Passwort bleibt: " + why;
                return false;
            }
        }
        std::string reason;
        *changed = identity_;
        // On failure the copy is emptied, which takeIdentityPasswordAnswer recognises as nothing
        // to apply.
        if (!changed->setPassword(password, reason, kWindowPasswordKdf)) {
            *changed = Identity();
            message = reason;
            return false;
        }
        return true;
    };
    host_.ask(WindowHost::IdentityPassword, dialog, [this, changed](GuiWindow*, int value) {
        if (Accepted(value))
            takeIdentityPasswordAnswer(std::move(*changed));
        else
            backToIdentityDialog();
    });
}

void IdentityFlows::takeIdentityPasswordAnswer(Identity copy) {
    if (!copy.identity.empty()) applyIdentity(copy, copy.protection != 0 ? "Passwort gesetzt" : "Passwort entfernt");
    showIdentityDialog();
}

// Returns the reason why the password must stay, or an empty text if it may go. The open knowledge
// base is tested first, which saves scanning the folder.
std::string IdentityFlows::passwordNeeded() {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (kb && kb->encrypted) return "die geöffnete Datenbank ist verschlüsselt";
    if (host_.kbDirectory().empty()) return "";
    std::error_code ec;
    // The error_code form reports an unreadable folder through ec instead of throwing.
    std::filesystem::directory_iterator it(host_.kbDirectory(), ec), end;
    // A folder that cannot be read ends the scan quietly.
    for (; !ec && it != end; it.increment(ec)) {
        // Looks only at files directly in the folder whose extension is exactly ".kb".
        if (it->path().extension() != ".kb") continue;
        if (KnowledgeBase::isEncryptedFile(it->path().string()))
            return "im Tavri-Verzeichnis gibt es verschlüsselte Datenbanken";
    }
    return "";
}

void IdentityFlows::takeExportIdentityAnswer(GuiWindow* dialog) {
    auto* files = dynamic_cast<GuiFileDialog*>(dialog);
    std::string path = files ? files->selectedPath : std::string();
    // Appends rather than replaces: "me" becomes "me.id" and "me.txt" becomes "me.txt.id", while
    // "me.id" stays.
    if (std::filesystem::path(path).extension() != ".id") path += ".id";
    std::string reason;
    if (identity_.save(path, reason)) {
        SDL_Log("ID exportiert: %s", path.c_str());
        identityStatus_ = identity_.protection != 0
                              ? "Exportiert: " + path
                              : "Exportiert, ohne Passwort: wer die Datei hat, signiert als diese ID";
    } else {
        identityStatus_ = "Nicht exportiert: " + reason;
    }
    showIdentityDialog();
}

// The order is file, memory, open knowledge base, then the rest. A failed save changes nothing. If
// the open knowledge base refuses, file and memory already hold the new identity, but it is not
// spread further. On false, identityStatus_ holds the reason.
bool IdentityFlows::applyIdentity(const Identity& changed, const std::string& label) {
    std::string reason;
    if (!identityFilePath_.empty() && !changed.save(identityFilePath_, reason)) {
        identityStatus_ = "ID nicht gespeichert: " + reason;
        return false;
    }
    identity_ = changed;
    KnowledgeBase* kb = host_.knowledgeBase();
    if (kb && !kb->setIdentity(identity_, reason)) {
        identityStatus_ = "Datenbank: " + reason;
        return false;
    }
    SDL_Log("ID: %s: %s (%s)%s", label.c_str(), identity_.name.c_str(),
            Identity::fingerprint(identity_.public_key).c_str(), PasswordNote(identity_));
    // Runs after the open knowledge base has taken the identity, since spreadIdentity leaves that
    // one out.
    spreadIdentity();
    identityStatus_ = label;
    if (kb) host_.refreshList();
    return true;
}

// Enters the identity in the folder's other knowledge bases and restarts a running network.
// Failures are only logged, so one bad file does not hold up the rest.
void IdentityFlows::spreadIdentity() {
    KnowledgeBase* kb = host_.knowledgeBase();
    // A locked or missing identity is not entered anywhere; the network part below runs
    // regardless.
    if (!identity_.identity.empty() && !IsLocked(identity_) && !host_.kbDirectory().empty()) {
        for (const KnowledgeBase::Probe& probe : KbListDirectory(host_.kbDirectory()).all) {
            // applyIdentity has already updated the open one, and skipping it avoids opening the
            // same file a second time.
            if (kb && SameFileName(probe.path, kb->path)) continue;
            std::string reason;
            // The pointer goes out of scope with each round, so the files are open one at a time.
            std::unique_ptr<KnowledgeBase> other = KnowledgeBase::open(probe.path, identity_, reason);
            if (!other || !other->setIdentity(identity_, reason))
                SDL_Log("Profil nicht eingetragen: %s: %s", probe.path.c_str(), reason.c_str());
        }
    }
    // The server presents the identity it was started with.
    if (network_.running()) {
        // Restarted only if it was running, so changing a name never switches the network on.
        network_.stopNet();
        network_.startNet();
    }
}
