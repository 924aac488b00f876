// Shared helpers of the document tests of the store: small documents built in
// code, a knowledge base with its owner in a private folder, and a second
// identity that has published its keys in the same file.
#pragma once

#include "store/stmt.h"
#include "tests/store/kb_fixture.h"

#include <memory>
#include <string>
#include <vector>

// A document with a title and one paragraph of text (none when text is empty).
KbdDocument TextDocument(const std::string& title, const std::string& text = std::string());
// Appends an image block showing the blob.
void AddImage(KbdDocument& document, const std::string& blobId, const std::string& filename = "bild.png");
// Appends a paragraph with one document link.
void AddLink(KbdDocument& document, const std::string& database, const std::string& target);
// Sets a text field.
void SetText(KbdDocument& document, const std::string& field, const std::string& value);

// A knowledge base in its own folder, created by an unprotected identity.
struct DocsKb {
    TempDir dir;
    Identity owner = TestIdentity("Anna");
    std::string path = dir.file("docs.kb");
    std::unique_ptr<KnowledgeBase> kb = CreateKb(path, owner);

    // Creates the document and returns its UUID; fails the test on error.
    std::string create(const KbdDocument& document);
    // Saves on top of base and returns the new revision (or base when unchanged).
    std::string save(const std::string& base, const KbdDocument& document);
    // The current head of a document, from its list row.
    std::string head(const std::string& documentUuid);
    std::string blob(const std::string& bytes);
    // Publishes another identity's profile and encryption key in this file,
    // as opening the file with that identity does.
    void publish(const Identity& other);
};

// The titles of list rows, in list order.
std::vector<std::string> Titles(const std::vector<KbDocumentInfo>& rows);
