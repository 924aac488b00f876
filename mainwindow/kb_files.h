// The knowledge-base files of the folder in the window: start-up with the
// given or the last knowledge base, the Open dialog over the folder, files
// from elsewhere adopted as copies, new knowledge bases, the chooser the
// other file operations pick a knowledge base with, renaming, copying and
// deleting knowledge bases, and the information dialog with its clean-up.
// GUI thread only, but for the one-time purge's inputs, which the worker
// reads while it runs.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "mainwindow/background_worker.h"
#include "mainwindow/window_host.h"
#include "store/knowledge_base.h"

class GuiDialog;
class GuiWindow;
class IdentityFlows;
class MediaControl;
class NetworkControl;
class OpenDocuments;
class ReplicationControl;
struct KbUnusedBlob;

// The folder's own name, as the questions and texts show it.
std::string LastComponent(const std::string& folder);

class KnowledgeBaseFiles {
public:
    using Pending = WindowHost::Pending;

    KnowledgeBaseFiles(WindowHost& host, OpenDocuments& open, IdentityFlows& identity, ReplicationControl& replication,
                       NetworkControl& network, BackgroundWorker& worker, MediaControl& media);

    // The folder new knowledge bases go to: the knowledge-base folder, else
    // [KnowledgeBase] Directory, else the home folder.
    std::string newKbDirectory() const;

    // Start-up: opens `path` (else, when openLast, the knowledge base opened
    // last), first asking for the password of a locked identity.
    void startWith(const std::string& path, bool openLast);
    // What start-up opens once the unlock question is answered.
    void continueStartUp(bool unlocked);

    // False when the file could not be opened; the error is already shown.
    bool openKnowledgeBase(const std::string& path);
    void openLastKnowledgeBase();
    // A file outside the folder is opened as a copy placed there, after asking.
    void openFromOutside(const std::string& path);
    void adoptKnowledgeBase(const std::string& path);
    void askOpenKnowledgeBase();
    // The knowledge bases of the folder to choose one from; `chosen` runs
    // with the one chosen (the prompt's "%s" names the folder).
    void showKbChooser(const std::string& title, const std::string& prompt, const std::string& buttonCaption,
                       const std::string& status, Pending kind,
                       std::function<void(const KnowledgeBase::Probe& chosen)> chosen);
    // The one-time clean-up of old revisions of the open knowledge base, on
    // the worker; the status bar shows how far it is.
    void purgeOldOnce();

    void askNewKnowledgeBase();
    // The name dialog with its encryption box; `accepted` runs on OK with
    // the name dialog and whether to encrypt.
    void askKbName(const std::string& prompt, const std::string& title, const std::string& defaultName, bool encrypt,
                   Pending kind, std::function<void(GuiWindow* dialog, bool encrypt)> accepted);
    void takeNewKbName(GuiWindow* dialog, bool encrypt);

    // A dialog closed: the information dialog is forgotten when it was this one.
    void dialogClosed(const GuiWindow* dialog);

    // ---- renaming, copying and deleting (kb_manage.cpp)
    // The name is replicated: renaming changes it for every replica, not the file.
    void askRenameKnowledgeBase();
    void askCopyKnowledgeBase();
    // An independent copy with every version (a knowledge base of its own)
    // beside the source; opened when no window has unsaved changes.
    void copyKnowledgeBase(const std::string& source, const std::string& name, bool encrypt);
    void askDeleteKnowledgeBase();
    // Moves the file with its side files into the folder "Gelöscht" beside
    // it, from where it can be taken back by hand.
    void deleteKnowledgeBase(const std::string& path);

    // ---- information and clean-up (kb_info.cpp)
    void showKbInfo();
    // (Re)reads the figures into the open information dialog.
    void fillKbInfo();
    // Deletes the images and attachments no version uses and compacts the file.
    void cleanupKb();
    // A temporary copy of an unassigned blob, handed to the desktop.
    void OpenViewBlob(const KbUnusedBlob& blob);

private:
    friend class MainWindowTestAccess;

    void takeAdoptAnswer(const std::string& path, int value);
    void takeRenameAnswer(GuiWindow* dialog);
    void setNetAllowed(bool allowed);
    // What the GUI thread hands the purge: the file, opened on the worker
    // through a connection of its own, with the identity that signs.
    struct PurgeJob {
        std::string path;
        Identity identity;
        std::function<void(const std::atomic<bool>& cancel)> stepWatch;
    };
    struct PurgeOutcome;
    // The purge's end on the GUI thread: the blobs it left deleted where no
    // window shows them, the log line, and (unless it was stopped) the list
    // and the status.
    void finishPurge(const PurgeOutcome& outcome, bool stopped);

    WindowHost& host_;
    OpenDocuments& open_;
    IdentityFlows& identity_;
    ReplicationControl& replication_;
    NetworkControl& network_;
    BackgroundWorker& worker_;
    MediaControl& media_;
    // The running purge's inputs, kept until its finish.
    BackgroundInputs<PurgeJob> purge_{worker_};
    // Runs on the worker after each step of the purge that purged something,
    // with the worker's cancel flag: tests hold the purge there. A purge
    // takes the one set when it starts.
    std::function<void(const std::atomic<bool>& cancel)> purgeStepWatch_;
    // The start-up's file while the unlock question is open.
    std::string startPath_;
    bool startOpenLast_ = false;
    // The knowledge-base information dialog while it is open; any dialog of
    // the toolkit serves tests as stand-in.
    GuiDialog* kbInfoDialog_ = nullptr;
};
