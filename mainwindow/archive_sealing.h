// Where and for whom documents are kept: moving the selected documents with
// their responses into the archive knowledge base beside the open one, and
// sealing a document for chosen identities (the own one always among them)
// or removing the sealing. Owns the documents waiting for the archive
// question's answer and the document whose recipients are being chosen.
// GUI thread only.
#pragma once

#include <string>
#include <vector>

class DocumentListPane;
class DocumentWindows;
class KnowledgeBaseFiles;
class PreviewPane;
class WindowHost;

class ArchiveAndSealing {
public:
    ArchiveAndSealing(WindowHost& host, DocumentListPane& list, DocumentWindows& documents, PreviewPane& preview,
                      KnowledgeBaseFiles& files);

    // Plans the archive of the selected documents and asks.
    void askArchive();
    // Archives what the question named.
    void archiveNow();
    // The recipients dialog for the current row's document.
    void encryptDocument();
    // how 1: sealed for the own identity and `chosen`; how 4: unsealed.
    void finishEncrypt(int how, const std::vector<std::string>& chosen);

private:
    friend class MainWindowTestAccess;

    WindowHost& host_;
    DocumentListPane& list_;
    DocumentWindows& documents_;
    PreviewPane& preview_;
    KnowledgeBaseFiles& files_;

    std::vector<std::string> archiveIds_;
    std::string encryptId_;
};
