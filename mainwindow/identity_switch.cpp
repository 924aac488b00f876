// Switching to another identity: a new one or one imported from a file.
// Every knowledge base of the folder is converted (a succession signed by
// both keys, documents re-sealed, encrypted files re-keyed); the identity
// file is replaced through a sibling file after a dated copy of the old one
// is safe. And the adoption of an identity that still carries successions
// of earlier ones.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "controls/file_dialog.h"
#include "controls/input_box.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "core/kb_now.h"
#include "dialogs/identity_dialog.h"
#include "dialogs/password_dialog.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/identity_flows.h"
#include "mainwindow/kb_files.h"
#include "mainwindow/network_control.h"
#include "mainwindow/replication_control.h"
#include "replication/kb_directory.h"
#include "store/knowledge_base.h"

namespace {

// Used where a password is set on a newly created identity. An imported one is unlocked, not given
// a new password, so these values play no part there.
const IdentityKdf kNewIdentityKdf{65536, 3, 4};

// The password dialog's check for a new identity that follows a protected
// one: a password is needed, and it protects the new identity at once.
bool CheckNewIdentityPassword(Identity& newIdentity, const std::string& password, std::string& message) {
    if (password.empty()) {
        message = "Bitte ein Passwort eingeben";
        return false;
    }
    // setPassword changes the identity passed in, which is the same object the caller later hands
    // to switchIdentity. Its reason for a refusal becomes the dialog's message.
    std::string why;
    if (!newIdentity.setPassword(password, why, kNewIdentityKdf)) {
        message = why;
        return false;
    }
    return true;
}

// The password dialog's check for an imported identity: the dialog closes
// only once the password has unlocked it.
bool CheckImportPassword(Identity& newIdentity, const std::string& password, std::string& message) {
    std::string why;
    if (newIdentity.unlock(password, why)) return true;
    message = "Falsches Passwort";
    return false;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Two names "a.kb" and "b.kb" become "a.kb, b.kb"; an empty list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Compares the files themselves, not their spelling, so two paths that reach one file through a
// link are the same. An error, such as a missing file, counts as different instead of throwing.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Copies a file to a name that must not exist yet, readable by its owner
// only and synced; a half-written copy is removed again.
bool CopyExclusive(const std::string& from, const std::string& to, std::string& reason) {
    std::string bytes;
    FILE* in = Utf8Fopen(from, "rb");
    if (!in) {
        reason = FileNameOf(from) + ": " + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
    // fread returns 0 at the end of the file and on an error alike, so the stream must be asked
    // before it is closed. Otherwise a truncated read would pass for a complete copy.
    bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (readFailed) {
        reason = FileNameOf(from) + ": nicht lesbar";
        return false;
    }
    // O_EXCL makes the open fail when the name was taken after IdentityBackupPath looked, so an
    // existing file is not overwritten. The mode is given at creation, which leaves no moment with
    // wider rights.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = FileNameOf(to) + ": " + std::strerror(errno);
        return false;
    }
    bool written = Utf8WriteAll(fd, bytes, to) && Utf8SyncFile(fd, to);
    // Kept at once, because close and Utf8Remove may both change errno before the message is
    // built.
    int error = errno;
    ::close(fd);
    if (!written) {
        Utf8Remove(to);
        reason = FileNameOf(to) + ": " + std::strerror(error);
        return false;
    }
    // Syncing the file covers its contents; the folder is synced as well so that the new name
    // outlasts a crash.
    Utf8SyncFolderOf(to);
    return true;
}

// The knowledge bases of the folder: those that probe, and the encrypted
// files whose key is not at hand (those are knowledge bases too, and a
// switch must not leave them behind on the old identity).
std::vector<std::string> FolderKnowledgeBases(const std::string& folder) {
    // Two passes: the directory listing gives the files that probe, then a walk over the folder
    // adds ".kb" files that are encrypted but not listed. A ".kb" file that is neither listed nor
    // encrypted is left out.
    KbDirectoryList listing = KbListDirectory(folder);
    std::vector<std::string> paths;
    for (const KnowledgeBase::Probe& probe : listing.all) paths.push_back(probe.path);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // Errors go into ec instead of being thrown. One ends the walk, and the paths gathered up to
    // then are still returned.
    for (; !ec && it != end; it.increment(ec)) {
        std::string path = it->path().string();
        if (it->path().extension() != ".kb" || !Utf8IsRegularFile(path)) continue;
        // The listing has already supplied this path; adding it again would make the callers open
        // and convert the file twice.
        if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
        if (KnowledgeBase::isEncryptedFile(path)) paths.push_back(path);
    }
    // Sorted so that checks, conversions and the names in the messages follow one fixed order,
    // whatever order the file system returns.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

// For "me.id" with the tag ".alt-" and the day D the first candidate is "me.alt-D.id", then
// "me.alt-D-2.id". The loop tests "-99" when n has reached 100 and gives up only if that is taken
// too. The name is not reserved, so the copy must still be made exclusively.
std::string IdentityBackupPath(const std::string& file, const std::string& tag) {
    std::filesystem::path path(file);
    std::string base = (path.parent_path() / (path.stem().string() + tag + KbNow().substr(0, 10))).string();
    std::string candidate = base + ".id";
    for (int n = 2; Utf8EntryExists(candidate); ++n) {
        if (n > 99) return "";
        candidate = base + "-" + std::to_string(n) + ".id";
    }
    return candidate;
}

// Returns the first obstacle found, cheap checks first and the trial opening of every other
// knowledge base in the folder last. It converts nothing, and switchIdentity asks it again before
// its own first step.
std::string IdentityFlows::switchBlocker() {
    // Without a present identity there is nothing to convert or sign, so nothing blocks;
    // switchIdentity then merely gives the new identity to the open knowledge base.
    if (identity_.identity.empty()) return "";
    if (locked()) return "die bisherige ID ist gesperrt";
    if (!host_.documentWindows().windows().empty()) return "zuerst alle Dokumentfenster schließen";
    // The purge of old versions is stopped by the switch itself.
    if (replication_.runningToTheEnd()) return "die Replikation läuft";
    // A knowledge base counts as read-only when the identity it holds is missing or lacks its
    // private key, since the succession has to be signed with the old key as well.
    KnowledgeBase* open = host_.knowledgeBase();
    auto readOnly = [](const KnowledgeBase& kb) {
        return kb.identity.identity.empty() || kb.identity.private_key.empty();
    };
    if (open && readOnly(*open)) return "die geöffnete Datenbank ist nur lesbar";
    if (host_.kbDirectory().empty()) return "";
    for (const std::string& path : FolderKnowledgeBases(host_.kbDirectory())) {
        // The open one was checked above through its own object and needs no second connection.
        if (open && SamePath(path, open->path)) continue;
        std::string reason;
        // A trial opening with the present identity, closed again at the end of the pass. A file
        // that cannot be opened is thus named before any other has been converted.
        std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(path, identity_, reason);
        if (!kb) return FileNameOf(path) + " lässt sich nicht öffnen (" + reason + ")";
        if (readOnly(*kb)) return FileNameOf(path) + " ist nur lesbar";
    }
    return "";
}

// On false the flow has already gone on elsewhere, to the unlock question or the reopened identity
// dialog, so the caller has to return without opening anything itself. The locked case comes first
// because switchBlocker would report it as a refusal instead of asking for the password.
bool IdentityFlows::maySwitch(const std::string& label, Pending followUp) {
    if (locked()) {
        askUnlock("Zum Umstellen der Datenbanken die bisherige ID entsperren:", followUp);
        return false;
    }
    std::string reason = switchBlocker();
    if (reason.empty()) return true;
    identityStatus_ = label + ": nicht möglich, " + reason;
    showIdentityDialog();
    return false;
}

void IdentityFlows::askNewIdentity() {
    // The label opens the status text of a refusal; the Pending value lets the unlock answer come
    // back to this action.
    if (!maySwitch("Neue ID", WindowHost::NewIdentity)) return;
    GuiWindow* box =
        GuiInputBox("Name der neuen ID (alle Datenbanken werden gleich umgestellt):", "Neue ID", identity_.name, 0);
    host_.ask(WindowHost::NewIdentity, box, [this](GuiWindow* dialog, int value) {
        if (value == ModalResult::OK)
            takeNewIdentityAnswer(dialog);
        else
            backToIdentityDialog();
    });
}

void IdentityFlows::takeNewIdentityAnswer(GuiWindow* dialog) {
    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
    // A dialog of another type yields an empty name and so ends in the refusal below instead of a
    // null access.
    std::string name = box ? TrimSpace(box->getValue()) : std::string();
    std::string reason, refusal;
    // Shared because the password validator and the answer callback both run after this method has
    // returned. They must hold the same object: the password set by the one has to be in the
    // identity the other switches to.
    auto created = std::make_shared<Identity>();
    // The order matters: keys are created only once the name and the identity file have passed,
    // and the first failing test supplies the text.
    if (name.empty() || name.size() > 200)
        refusal = "Der Name darf nicht leer und nicht länger als 200 Zeichen sein";
    else if (identityFilePath_.empty())
        refusal = "Keine ID-Datei: ohne sie gibt es keine neue ID";
    else if (!Identity::create(name, *created, reason))
        refusal = "Keine neue ID: " + reason;
    if (!refusal.empty()) {
        identityStatus_ = refusal;
        showIdentityDialog();
        return;
    }
    // An unprotected identity needs no further question. The present identity file is the target
    // and is replaced, which makes switchIdentity take a dated copy of it first.
    if (identity_.protection == 0) {
        switchIdentity(*created, identityFilePath_, true, "Neue ID");
        return;
    }
    // A protected identity is followed by a protected one.
    PasswordDialog* password = AskPassword("Passwort", "Passwort für die neue ID:", true);
    if (!password) return;
    // Runs on the password dialog's input and protects the new identity in place, so by the time
    // OK arrives the object is ready to be saved.
    password->validator = [created](const std::string& text, std::string& message) {
        return CheckNewIdentityPassword(*created, text, message);
    };
    host_.ask(WindowHost::NewIdentityPassword, password, [this, created](GuiWindow*, int value) {
        if (value == ModalResult::OK)
            switchIdentity(*created, identityFilePath_, true, "Neue ID");
        else
            backToIdentityDialog();
    });
}

void IdentityFlows::askImportIdentity() {
    if (!maySwitch("Importieren", WindowHost::ImportIdentity)) return;
    std::string start = fileDialogFolder(true);
    GuiDialog* dialog = host_.openDialog("ID importieren", 640, 460, [&](AppWindow* window) {
        return new GuiOpenFileDialog(window, -1, 0, 0, 640, 460, SDL_Color{200, 200, 200, 255}, start, {".id"});
    });
    if (!dialog) return;
    host_.ask(WindowHost::ImportIdentity, dialog, [this](GuiWindow* answered, int value) {
        // The path is read from the dialog only on OK; a cancelled dialog, or one of another type,
        // leads back to the identity dialog.
        auto* files = dynamic_cast<GuiFileDialog*>(answered);
        if (value == ModalResult::OK && files)
            takeImportAnswer(files->selectedPath);
        else
            backToIdentityDialog();
    });
}

void IdentityFlows::takeImportAnswer(const std::string& importPath) {
    auto loaded = std::make_shared<Identity>();
    std::string reason;
    if (!Identity::load(importPath, *loaded, reason)) {
        identityStatus_ = "Nicht importiert: " + reason;
        showIdentityDialog();
        return;
    }
    // A loaded identity with its private key present needs no password. An empty key means the
    // file is protected, and it has to be unlocked before it can sign the succession.
    if (!loaded->private_key.empty()) {
        finishImport(*loaded, importPath);
        return;
    }
    PasswordDialog* password = AskPassword("Passwort", "Passwort der importierten ID \"" + loaded->name + "\":", false);
    if (!password) return;
    // Unlocks the shared object itself, so finishImport receives the identity with its private
    // key.
    password->validator = [loaded](const std::string& text, std::string& message) {
        return CheckImportPassword(*loaded, text, message);
    };
    host_.ask(WindowHost::ImportPassword, password, [this, loaded, importPath](GuiWindow*, int value) {
        if (value == ModalResult::OK)
            finishImport(*loaded, importPath);
        else
            backToIdentityDialog();
    });
}

// Importing "anna.id" aims at "anna.id" in the settings folder, then "anna-2.id", "anna-3.id" and
// so on while a different file has the name. If the candidate is the imported file itself, that
// name is kept and no second copy arises.
void IdentityFlows::finishImport(const Identity& imported, const std::string& importPath) {
    std::string target = importPath;
    const std::string& settingsPath = host_.settingsPath();
    // Without a settings path there is no folder to store into, so the imported file itself
    // becomes the identity file.
    if (!settingsPath.empty()) {
        std::filesystem::path dir = std::filesystem::path(settingsPath).parent_path();
        std::string stem = std::filesystem::path(importPath).stem().string();
        std::string candidate = (dir / (stem + ".id")).string();
        for (int n = 2; Utf8EntryExists(candidate) && !SameFile(candidate, importPath); ++n)
            candidate = (dir / (stem + "-" + std::to_string(n) + ".id")).string();
        target = candidate;
    }
    switchIdentity(imported, target, false, "ID importiert", importPath);
}

// The order is the protection here: check, write the new file under a side name, sign the
// succession, copy the old file, and only then convert. Up to the copy every failure refuses with
// the knowledge bases untouched. From the first conversion on there is no way back, so later
// failures are collected and reported while the switch runs to its end.
void IdentityFlows::switchIdentity(Identity newId, const std::string& file, bool replaceFile, const std::string& label,
                                   const std::string& importPath) {
    // Asked again although maySwitch has passed, because name, file and password questions may
    // have been answered in between.
    std::string reason = switchBlocker();
    auto refuse = [&](const std::string& text) {
        identityStatus_ = label + text;
        showIdentityDialog();
    };
    if (!reason.empty()) {
        SDL_Log("%s nicht möglich: %s", label.c_str(), reason.c_str());
        refuse(": nicht möglich, " + reason);
        return;
    }
    // For "me.id" this is "me.id.neu". Writing it first brings out a full disk or missing rights
    // before any conversion, and leaves just a rename for later.
    std::string neu = file + ".neu";
    // True when the import already lies at its target. The file there is then kept as it is and
    // the side file dropped.
    bool sameFile = !importPath.empty() && Utf8FileExists(file) && SameFile(file, importPath);
    if (!newId.save(neu, reason)) {
        refuse(": ID-Datei nicht geschrieben: " + reason);
        return;
    }
    Identity old = identity_;
    IdentitySuccession succession;
    // A succession needs two different identities. Importing the one already in use, or starting
    // without any, skips the signing and leaves the succession as constructed.
    if (!old.identity.empty() && old.identity != newId.identity &&
        !Identity::succession(old, newId, succession, reason)) {
        Utf8Remove(neu);
        refuse(": Übergang nicht signiert: " + reason);
        return;
    }
    // The old identity is kept safe before anything is converted: without a
    // copy of it nothing changes.
    std::string backupName;
    // Only a replacement overwrites the old identity's file. An import goes to a file of its own,
    // so no copy is made and backupName stays empty, which the status text relies on.
    if (replaceFile && Utf8FileExists(file)) {
        std::string backup = IdentityBackupPath(file, ".alt-");
        if (backup.empty()) reason = "keine freie Sicherungsdatei (bis -99 vergeben)";
        // With no free name the copy is not attempted, which keeps the reason set in the line
        // above.
        if (backup.empty() || !CopyExclusive(file, backup, reason)) {
            Utf8Remove(neu);
            SDL_Log("%s nicht möglich: Bisherige ID nicht gesichert: %s", label.c_str(), reason.c_str());
            refuse(": nicht möglich, bisherige ID nicht gesichert: " + reason);
            return;
        }
        backupName = FileNameOf(backup);
    }

    // A purge still running writes with the identity it started with: it
    // stops before anything is converted and goes on with the new one.
    bool purgeStopped = replication_.stopResumable();
    // Remembered so that the end starts the server again only if it was running before.
    bool serverStopped = network_.running();
    if (serverStopped) network_.stopNet();
    int switched = 0, resealed = 0, unreadable = 0;
    std::vector<std::string> notConverted;
    // One failure does not stop the others: it is logged and its name kept for the status. The
    // report's counts are added in both cases, so documents re-sealed before a failure are counted
    // too.
    auto convert = [&](KnowledgeBase& kb) {
        KnowledgeBase::SwitchReport report;
        std::string why;
        if (kb.switchIdentity(newId, succession, report, why)) {
            ++switched;
        } else {
            SDL_Log("Nicht umgestellt: %s: %s", kb.path.c_str(), why.c_str());
            notConverted.push_back(FileNameOf(kb.path));
        }
        resealed += report.resealed;
        unreadable += report.unreadable;
    };
    KnowledgeBase* open = host_.knowledgeBase();
    if (!old.identity.empty()) {
        // The open knowledge base is converted through the object the window uses, so that object
        // moves to the new identity as well; the loop below therefore skips its path.
        if (open) convert(*open);
        if (!host_.kbDirectory().empty()) {
            for (const std::string& path : FolderKnowledgeBases(host_.kbDirectory())) {
                if (open && SamePath(path, open->path)) continue;
                // Opened with the old identity, since the file still belongs to it until convert
                // has run. If it fails to open now, its name joins the list.
                std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(path, old, reason);
                if (kb)
                    convert(*kb);
                else
                    notConverted.push_back(FileNameOf(path));
            }
        }
    } else if (open && !open->setIdentity(newId, reason)) {
        SDL_Log("ID: %s", reason.c_str());
    }

    if (sameFile) {
        Utf8Remove(neu);
    } else if (!Utf8Rename(neu, file)) {
        // Read before the log and the message box, which may change errno.
        std::string error = std::strerror(errno);
        SDL_Log("ID-Datei nicht ersetzt: %s", error.c_str());
        // The knowledge bases already follow the new identity, so its side file must stay: it is
        // the copy on disk that holds the new key. The message names it for the user.
        host_.showError("ID", "Die neue ID liegt als " + neu + " bereit, die ID-Datei wurde nicht ersetzt: " + error);
    }
    ::chmod(file.c_str(), 0600);  // an error leaves the mode as it was
    // On a replacement the settings already point to this file; an import has a new place, which
    // must be stored or the next start would load the old identity.
    if (!replaceFile && !host_.settingsPath().empty()) {
        host_.settings().set("Identity", "File", IniFile::storePath(host_.settingsPath(), file));
        host_.saveSettings();
    }

    identity_ = newId;
    identityFilePath_ = file;
    // Cleared before the new identity's key is remembered; the other way round that key would be
    // dropped again.
    DbKeysClear();
    KnowledgeBase::rememberKey(identity_);
    // An imported identity can itself carry successions. This works on identity_ and
    // identityFilePath_, so both have to be set by now; without successions it returns at once.
    adoptLegacyIdentity("");
    if (serverStopped)
        network_.startNet();
    else
        network_.retryOffer();  // one that could not start gets its chance with the new identity
    if (host_.knowledgeBase()) host_.refreshList();
    // Started last, so that the purge takes the new identity with it.
    if (purgeStopped) host_.purgeOldOnce();

    SDL_Log(
        "%s: %s (%s, %s) statt %s: %d Datenbanken umgestellt, %d Dokumente neu verschlüsselt, %d Dokumente "
        "nicht lesbar%s%s",
        label.c_str(), identity_.name.c_str(), identity_.identity.c_str(),
        Identity::fingerprint(identity_.public_key).c_str(), old.identity.empty() ? "-" : old.name.c_str(), switched,
        resealed, unreadable, backupName.empty() ? "" : ", bisherige gesichert als ", backupName.c_str());
    // One converted knowledge base reads "Neue ID: 1 Datenbank umgestellt", three read "Neue ID: 3
    // Datenbanken umgestellt". The parts below are appended only when they have something to say.
    std::string status =
        label + ": " + std::to_string(switched) + (switched == 1 ? " Datenbank" : " Datenbanken") + " umgestellt";
    if (!backupName.empty()) status += "; die bisherige ist gesichert als " + backupName;
    if (unreadable > 0)
        status += "; " + std::to_string(unreadable) + (unreadable == 1 ? " Dokument" : " Dokumente") +
                  " auch mit der bisherigen nicht lesbar, nicht umgestellt";
    if (!notConverted.empty()) status += "; nicht umgestellt: " + JoinNames(notConverted);
    // Has to be set before the dialog opens, which shows it in its status line.
    identityStatus_ = status;
    showIdentityDialog();
}

// Returns quietly unless there is an unlocked identity with successions and a file to rewrite.
// Then it works in two stages: every knowledge base takes over the predecessors, and only if all
// succeeded is the file rewritten without them.
void IdentityFlows::adoptLegacyIdentity(const std::string& extraPath) {
    if (identity_.identity.empty() || locked() || identity_.successions.empty() || identityFilePath_.empty()) return;
    // A purge still running writes with the identity it started with;
    // stopped, it goes on at the next open.
    replication_.stopResumable();
    // Files may still be encrypted under an earlier identity's key, so those keys are made known
    // before anything is opened. The local copy of each is wiped afterwards.
    for (const Identity& earlier : identity_.predecessors()) {
        std::string key;
        if (earlier.databaseKey(key)) DbKeysAdd(key);
        CryptoCleanse(key);
    }
    KnowledgeBase* open = host_.knowledgeBase();
    std::vector<std::string> paths;
    // The open knowledge base may appear again from the folder, and extraPath may repeat either;
    // the loop below sorts out such duplicates.
    if (open) paths.push_back(open->path);
    if (!host_.kbDirectory().empty())
        for (const std::string& path : FolderKnowledgeBases(host_.kbDirectory())) paths.push_back(path);
    if (!extraPath.empty() && Utf8FileExists(extraPath)) paths.push_back(extraPath);

    std::vector<std::filesystem::path> seen;
    std::vector<std::string> failed;
    int count = 0, resealed = 0, unreadable = 0;
    for (const std::string& path : paths) {
        std::error_code ec;
        // Links and ".." are resolved, so "/kb/a.kb" and "/kb/../kb/a.kb" count as one file and
        // are handled once. If resolving fails, the path is tidied by its text alone.
        std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
        if (ec) canonical = std::filesystem::path(path).lexically_normal();
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
        seen.push_back(canonical);
        std::string reason;
        std::unique_ptr<KnowledgeBase> opened;
        // The window's own object is used for the open file; any other is opened here and closed
        // again at the end of its pass.
        KnowledgeBase* kb = open && SamePath(open->path, path) ? open : nullptr;
        if (!kb) {
            opened = KnowledgeBase::open(path, identity_, reason);
            kb = opened.get();
        }
        KnowledgeBase::SwitchReport report;
        // A failed opening short-circuits the adoption, so reason comes from whichever step
        // failed. The loop carries on, and a retry passes the knowledge bases that succeeded to
        // adoptPredecessors once more.
        if (!kb || !kb->adoptPredecessors(identity_, report, reason)) {
            SDL_Log("ID-Umstellung: %s: %s", path.c_str(), reason.c_str());
            failed.push_back(FileNameOf(path));
            continue;
        }
        ++count;
        resealed += report.resealed;
        unreadable += report.unreadable;
    }
    if (!failed.empty()) {
        // The file keeps its successions, so the next start tries again.
        host_.setStatus("ID nicht umgestellt (beim nächsten Start noch einmal): " + JoinNames(failed));
        host_.requestFrame();
        return;
    }
    // Changed on a copy, so that identity_ keeps its successions until the file has been written.
    Identity stripped = identity_;
    stripped.successions.clear();
    std::string backup = IdentityBackupPath(identityFilePath_, ".vorher-");
    std::string copyError = backup.empty() ? "keine freie Sicherungsdatei (bis -99 vergeben)" : "";
    std::string saveError;
    // Evaluated from left to right: the identity file is saved over only after the dated copy
    // exists. On a failure identity_ stays as it was, and its successions let a later call try
    // again.
    if (backup.empty() || !CopyExclusive(identityFilePath_, backup, copyError) ||
        !stripped.save(identityFilePath_, saveError)) {
        SDL_Log("ID-Umstellung: Datei nicht geschrieben: %s%s", copyError.c_str(), saveError.c_str());
        return;
    }
    identity_ = stripped;
    // The open knowledge base holds an identity of its own and is given the stripped one too, so
    // that it matches the window's.
    if (open) {
        std::string ignored;
        open->setIdentity(identity_, ignored);
    }
    SDL_Log(
        "ID umgestellt: %s ohne Übergänge, %d Datenbanken, %d Dokumente neu verschlüsselt, %d nicht lesbar, "
        "bisherige gesichert als %s",
        identity_.name.c_str(), count, resealed, unreadable, FileNameOf(backup).c_str());
    // The count covers different files, not listed paths: an open knowledge base that also lies in
    // the folder counts once.
    host_.setStatus("ID umgestellt: " + std::to_string(count) + " Datenbanken; die bisherige Datei ist gesichert als " +
                    FileNameOf(backup));
    host_.requestFrame();
}
