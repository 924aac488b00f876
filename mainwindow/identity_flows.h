// The identity in the window: loading it at start, unlocking it, the
// identity dialog with its buttons for renaming, the password, the export, a
// new identity and an import, carrying a changed identity into every
// knowledge base of the folder, and switching every one of them to another
// identity. Inside these flows the reopened identity dialog's status line
// carries the outcome. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "core/identity.h"
#include "mainwindow/window_host.h"

class GuiWindow;
class NetworkControl;
class ReplicationControl;

// Where the old identity file is kept: its stem, the tag (".alt-" on a
// switch, ".vorher-" on an adoption), today's date and ".id", numbered "-2"
// to "-99" when taken. Never an existing file: empty when all are taken.
std::string IdentityBackupPath(const std::string& file, const std::string& tag);

class IdentityFlows {
public:
    using Pending = WindowHost::Pending;

    IdentityFlows(WindowHost& host, NetworkControl& network, ReplicationControl& replication);

    const Identity& identity() const { return identity_; }
    // There but password-protected and not unlocked: knowledge bases open read-only.
    bool locked() const { return !identity_.identity.empty() && identity_.private_key.empty(); }
    // The identity file, "(nur im Speicher)" without one.
    std::string identityFile() const;
    // Loads the identity file (made when missing); an empty path makes one
    // in memory only. A failure leaves no identity and says so in a message
    // box; its status text is notLoaded().
    void loadIdentity(const std::string& path);
    // "ID nicht geladen: " + why, while the identity file failed to load;
    // empty otherwise. Start-up shows it after opening, where the list's
    // count would take its place.
    const std::string& notLoaded() const { return notLoaded_; }

    // Asks for the password. After the answer the follow-up runs: the
    // identity dialog's action it was asked for, start-up (StartUp), or the
    // dialog again.
    void askUnlock(const std::string& prompt, Pending followUp);
    void takeUnlockAnswer(int value, Pending followUp);
    // What start-up does once the StartUp question is answered (unlocked or not).
    void setStartUpFollowUp(std::function<void(bool unlocked)> followUp) { startUp_ = std::move(followUp); }

    void showIdentityDialog();
    // A button of the identity dialog (RenameIdentityResult ... ExportIdentityResult).
    void identityAction(int button);
    void askIdentityPassword();
    // Why the password may not be removed; empty when it may.
    std::string passwordNeeded();
    // Saves the changed identity, takes it into the open knowledge base and
    // every other one of the folder; the label is the dialog's status.
    bool applyIdentity(const Identity& changed, const std::string& label);
    void spreadIdentity();
    // An identity file that still carries successions of earlier identities:
    // every knowledge base of the folder (and extraPath) takes them over,
    // then the file is saved without them (a dated copy kept). When one
    // fails nothing changes in the file, and the next start tries again.
    void adoptLegacyIdentity(const std::string& extraPath);
    // Why the identity may not be switched now; empty when it may.
    std::string switchBlocker();
    // Converts every knowledge base of the folder to newId and makes it the
    // identity, stored in `file`. replaceFile: `file` is the identity file,
    // replaced once a dated copy of it is safe; otherwise `file` becomes the
    // identity file of the settings. importPath names the imported file.
    void switchIdentity(Identity newId, const std::string& file, bool replaceFile, const std::string& label,
                        const std::string& importPath = std::string());
    // The imported identity is stored beside the settings (numbered when a
    // different file has the name) and switched to.
    void finishImport(const Identity& imported, const std::string& importPath);

private:
    friend class MainWindowTestAccess;

    void takeRenameIdentityAnswer(GuiWindow* dialog);
    void takeIdentityPasswordAnswer(Identity changed);
    void takeExportIdentityAnswer(GuiWindow* dialog);
    // Where the import and export dialogs start.
    std::string fileDialogFolder(bool forImport) const;
    // False when the identity must first be unlocked (asked) or something
    // blocks a switch (said in the reopened dialog as label + reason).
    bool maySwitch(const std::string& label, Pending followUp);
    void askNewIdentity();
    void takeNewIdentityAnswer(GuiWindow* dialog);
    void askImportIdentity();
    void takeImportAnswer(const std::string& importPath);
    // A cancelled sub-dialog of the identity dialog returns to it.
    void backToIdentityDialog();

    WindowHost& host_;
    NetworkControl& network_;
    ReplicationControl& replication_;
    Identity identity_;
    std::string identityFilePath_;
    std::string notLoaded_;
    // The outcome the next identity dialog shows in its status line.
    std::string identityStatus_;
    std::function<void(bool)> startUp_;
};
