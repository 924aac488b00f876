// Documents in conflict: the conflict dialog with every version side by
// side, keeping one version (which ends the conflict at once) or merging one
// in a document window, where saving ends it. Owns the document in question,
// its versions and the heads the user saw while the dialog is open: only
// those are resolved, so that a version that arrives meanwhile stays in
// conflict instead of being dropped unseen. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "store/knowledge_base.h"

class DesignEditor;
class DocumentCopies;
class DocumentListPane;
class DocumentWindows;
class MediaControl;
class WindowHost;

class ConflictResolution {
public:
    ConflictResolution(WindowHost& host, DocumentListPane& list, DocumentWindows& documents, DocumentCopies& copies,
                       MediaControl& media, DesignEditor& designEditor);

    // Opens the conflict dialog for the document.
    void askResolveConflict(const std::string& id);

private:
    friend class MainWindowTestAccess;

    // The dialog's answer: ConflictDialog::KeepResult keeps the left version,
    // MergeResult merges it.
    void takeAnswer(int result, int index);

    WindowHost& host_;
    DocumentListPane& list_;
    DocumentWindows& documents_;
    DocumentCopies& copies_;
    MediaControl& media_;
    DesignEditor& designEditor_;

    std::string conflictId_;
    std::vector<KbConflictVersion> conflictVersions_;
    std::vector<std::string> conflictHeads_;
};
