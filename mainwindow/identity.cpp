// The identity in the window: loading it at start, unlocking it, the identity
// dialog and its buttons for renaming, the password and the export, and
// carrying a changed identity into every knowledge base of the folder.
#include <SDL.h>

#include <cstdlib>
#include <filesystem>

#include "controls/file_dialog.h"
#include "controls/input_box.h"
#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "dialogs/identity_dialog.h"
#include "dialogs/password_dialog.h"
#include "mainwindow/main_window.h"
#include "replication/kb_directory.h"

namespace {

// Every password set here costs the same to guess.
const IdentityKdf kWindowPasswordKdf{65536, 3, 4};

bool IsLocked(const Identity& id) { return !id.identity.empty() && id.private_key.empty(); }

const char* PasswordNote(const Identity& id) { return id.protection != 0 ? ", mit Passwort" : ", ohne Passwort"; }

bool SameFileName(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

}  // namespace

std::string MainWindow::identityFile() const {
    return identityFilePath.empty() ? "(nur im Speicher)" : identityFilePath;
}

void MainWindow::loadIdentity(const std::string& path) {
    identityFilePath = path;
    std::string reason;
    bool created = false;
    bool loaded = path.empty() ? Identity::create(Identity::systemUserName(), identity, reason)
                               : Identity::loadOrCreate(path, Identity::systemUserName(), identity, created, reason);
    if (!loaded) {
        identity = Identity();
        SDL_Log("ID nicht geladen: %s", reason.c_str());
        statusBar->setText("ID nicht geladen: " + reason, 0);
        requestFrame();
        return;
    }
    KnowledgeBase::rememberKey(identity);
    if (path.empty())
        SDL_Log("ID nur im Speicher (Drehbuch)");
    else
        SDL_Log(created ? "ID angelegt: %s" : "ID geladen: %s", path.c_str());
    const char* protection = identity.protection == 0 ? ", ohne Passwort"
                             : IsLocked(identity)     ? ", mit Passwort, gesperrt"
                                                      : ", mit Passwort";
    SDL_Log("ID: %s (%s, %s)%s", identity.name.c_str(), identity.identity.c_str(),
            Identity::fingerprint(identity.public_key).c_str(), protection);
}

void MainWindow::askUnlock(const std::string& prompt, Pending followUp) {
    PasswordDialog* dialog = AskPassword("Passwort", prompt, false);
    if (!dialog) return;
    dialog->validator = [this](const std::string& password, std::string& message) {
        std::string reason;
        if (!identity.unlock(password, reason)) {
            SDL_Log("ID nicht entsperrt: %s", reason.c_str());
            message = "Falsches Passwort";
            return false;
        }
        KnowledgeBase::rememberKey(identity);
        return true;
    };
    unlockFollowUp = followUp;
    pendingKind = Unlock;
    pendingDialog = dialog;
}

void MainWindow::takeUnlockAnswer(int value) {
    Pending followUp = unlockFollowUp;
    unlockFollowUp = None;
    if (value != ModalResult::OK) {
        if (followUp == StartUp)
            continueStartUp(false);
        else
            showIdentityDialog();
        return;
    }
    SDL_Log("ID entsperrt: %s", identity.name.c_str());
    if (knowledgeBase) {
        std::string reason;
        if (!knowledgeBase->setIdentity(identity, reason)) showError("ID", reason);
    }
    if (knowledgeBase) {
        purgeOldOnce();
        refreshList();
    }
    switch (followUp) {
    case RenameIdentity:
        identityAction(RenameIdentityResult);
        return;
    case IdentityPassword:
        identityAction(IdentityPasswordResult);
        return;
    case NewIdentity:
        identityAction(NewIdentityResult);
        return;
    case ImportIdentity:
        identityAction(ImportIdentityResult);
        return;
    case StartUp:
        continueStartUp(true);
        return;
    default:
        identityStatus = "ID entsperrt";
        showIdentityDialog();
        return;
    }
}

void MainWindow::showIdentityDialog() {
    IdentityDialog::Info info;
    if (!identity.identity.empty()) {
        info.name = identity.name;
        info.fingerprint = Identity::fingerprint(identity.public_key);
        info.uuid = identity.identity;
        info.protection = identity.protection == 0 ? "ohne Passwort"
                          : IsLocked(identity)     ? "mit Passwort, gesperrt (nur lesen)"
                                                   : "mit Passwort";
    } else {
        info.name = "(keine ID geladen)";
    }
    info.file = identityFile();
    IdentityDialog* dialog = ShowIdentity(info, identityStatus);
    identityStatus.clear();
    if (!dialog) return;
    pendingKind = IdentityOpen;
    pendingDialog = dialog;
}

void MainWindow::backToIdentityDialog() {
    newIdentity = Identity();
    passwordIdentity = Identity();
    showIdentityDialog();
}

void MainWindow::identityAction(int button) {
    if (identity.identity.empty() && button != ImportIdentityResult) {
        identityStatus = "Keine ID geladen";
        showIdentityDialog();
        return;
    }
    bool locked = IsLocked(identity);
    switch (button) {
    case RenameIdentityResult: {
        if (locked) {
            askUnlock("Zum Ändern des Namens die ID entsperren:", RenameIdentity);
            return;
        }
        GuiWindow* box = GuiInputBox("Neuer Name der ID:", "Name ändern", identity.name, 0);
        if (!box) return;
        pendingKind = RenameIdentity;
        pendingDialog = box;
        return;
    }
    case IdentityPasswordResult:
        if (locked)
            askUnlock("Zuerst das bisherige Passwort:", IdentityPassword);
        else
            askIdentityPassword();
        return;
    case NewIdentityResult:
    case ImportIdentityResult:
        // Switching to another identity comes with its own feature; until
        // then the buttons lead back to the dialog.
        showIdentityDialog();
        return;
    case ExportIdentityResult: {
        std::string start = ".";
        const char* home = std::getenv("HOME");
        if (!identityFilePath.empty())
            start = std::filesystem::path(identityFilePath).parent_path().string();
        else if (home && *home)
            start = home;
        if (!fallbackFolder.empty()) start = fallbackFolder;
        GuiDialog* dialog = openDialogWindow("ID exportieren", 640, 460, [&](AppWindow* window) {
            return new GuiSaveFileDialog(window, -1, 0, 0, 640, 460, SDL_Color{200, 200, 200, 255}, start, {".id"},
                                         "export.id");
        });
        if (!dialog) return;
        auto* files = static_cast<GuiSaveFileDialog*>(dialog);
        files->setFocus(files->nameField);
        pendingKind = ExportIdentity;
        pendingDialog = dialog;
        return;
    }
    default:
        return;
    }
}

void MainWindow::takeRenameIdentityAnswer(GuiWindow* dialog) {
    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
    std::string name = box ? TrimSpace(box->getValue()) : std::string();
    // Counted in bytes, as the identity file stores the name.
    if (!name.empty() && name.size() <= 200) {
        Identity copy = identity;
        copy.name = name;
        applyIdentity(copy, "Name geändert");
    } else {
        identityStatus = "Der Name darf nicht leer und nicht länger als 200 Zeichen sein";
    }
    showIdentityDialog();
}

void MainWindow::askIdentityPassword() {
    bool wasProtected = identity.protection != 0;
    PasswordDialog* dialog = AskPassword("Passwort",
                                         wasProtected ? "Neues Passwort der ID (beide leer: ohne Passwort):"
                                                      : "Passwort für die ID (schützt ihren privaten Schlüssel):",
                                         true);
    if (!dialog) return;
    dialog->validator = [this, wasProtected](const std::string& password, std::string& message) {
        if (password.empty() && !wasProtected) {
            message = "Bitte ein Passwort eingeben";
            return false;
        }
        if (password.empty()) {
            std::string why = passwordNeeded();
            if (!why.empty()) {
                message = "Das Passwort bleibt: " + why;
                return false;
            }
        }
        std::string reason;
        passwordIdentity = identity;
        if (!passwordIdentity.setPassword(password, reason, kWindowPasswordKdf)) {
            passwordIdentity = Identity();
            message = reason;
            return false;
        }
        return true;
    };
    pendingKind = IdentityPassword;
    pendingDialog = dialog;
}

void MainWindow::takeIdentityPasswordAnswer() {
    Identity copy = passwordIdentity;
    passwordIdentity = Identity();
    if (!copy.identity.empty()) applyIdentity(copy, copy.protection != 0 ? "Passwort gesetzt" : "Passwort entfernt");
    showIdentityDialog();
}

std::string MainWindow::passwordNeeded() {
    if (knowledgeBase && knowledgeBase->encrypted) return "die geöffnete Datenbank ist verschlüsselt";
    if (kbDirectory.empty()) return "";
    std::error_code ec;
    std::filesystem::directory_iterator it(kbDirectory, ec), end;
    // A folder that cannot be read ends the scan quietly.
    for (; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".kb") continue;
        if (KnowledgeBase::isEncryptedFile(it->path().string()))
            return "im Tavri-Verzeichnis gibt es verschlüsselte Datenbanken";
    }
    return "";
}

void MainWindow::takeExportIdentityAnswer(GuiWindow* dialog) {
    auto* files = dynamic_cast<GuiFileDialog*>(dialog);
    std::string path = files ? files->selectedPath : std::string();
    if (std::filesystem::path(path).extension() != ".id") path += ".id";
    std::string reason;
    if (identity.save(path, reason)) {
        SDL_Log("ID exportiert: %s", path.c_str());
        identityStatus = identity.protection != 0
                             ? "Exportiert: " + path
                             : "Exportiert, ohne Passwort: wer die Datei hat, signiert als diese ID";
    } else {
        identityStatus = "Nicht exportiert: " + reason;
    }
    showIdentityDialog();
}

bool MainWindow::applyIdentity(const Identity& changed, const std::string& label) {
    std::string reason;
    if (!identityFilePath.empty() && !changed.save(identityFilePath, reason)) {
        identityStatus = "ID nicht gespeichert: " + reason;
        return false;
    }
    identity = changed;
    if (knowledgeBase && !knowledgeBase->setIdentity(identity, reason)) {
        identityStatus = "Datenbank: " + reason;
        return false;
    }
    SDL_Log("ID: %s: %s (%s)%s", label.c_str(), identity.name.c_str(),
            Identity::fingerprint(identity.public_key).c_str(), PasswordNote(identity));
    spreadIdentity();
    identityStatus = label;
    if (knowledgeBase) refreshList();
    return true;
}

void MainWindow::spreadIdentity() {
    if (!identity.identity.empty() && !IsLocked(identity) && !kbDirectory.empty()) {
        for (const KnowledgeBase::Probe& probe : KbListDirectory(kbDirectory).all) {
            if (knowledgeBase && SameFileName(probe.path, knowledgeBase->path)) continue;
            std::string reason;
            std::unique_ptr<KnowledgeBase> other = KnowledgeBase::open(probe.path, identity, reason);
            if (!other || !other->setIdentity(identity, reason))
                SDL_Log("Profil nicht eingetragen: %s: %s", probe.path.c_str(), reason.c_str());
        }
    }
    // The server presents the identity it was started with.
    if (netServer.running()) {
        stopNet();
        startNet();
    }
}
