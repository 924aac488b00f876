// Fixtures shared by the replication tests: identities, knowledge bases with
// a few documents, and what a knowledge base holds, for comparison.
#pragma once

#include "core/identity.h"
#include "kbd/kbd.h"
#include "store/knowledge_base.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// A fresh unprotected identity (fast: no password derivation).
Identity TestIdentity(const std::string& name = "Test");

// A new knowledge base; fails the test when it cannot be created.
std::unique_ptr<KnowledgeBase> NewKb(const std::string& path, const Identity& identity,
                                     const std::string& name = "Notizen", const std::string& databaseUuid = "");
std::unique_ptr<KnowledgeBase> OpenKb(const std::string& path, const Identity& identity);

// A KBD text with a title and one paragraph; extraMembers (",\"k\":v" form)
// are spliced into the top-level object.
std::string KbdText(const std::string& title, const std::string& paragraph = "Text",
                    const std::string& extraMembers = "");
KbdDocument KbdDoc(const std::string& title, const std::string& paragraph = "Text",
                   const std::string& extraMembers = "");

// Creates a document; returns its uuid.
std::string AddDocument(KnowledgeBase& kb, const std::string& title, const std::string& paragraph = "Text");
// Saves new content over the document's current head.
void EditDocument(KnowledgeBase& kb, const std::string& uuid, const std::string& paragraph);

// Whether this build's store imports replicated records; replicating tests
// skip themselves while it does not.
bool StoreImportsRecords();
#define REQUIRE_RECORD_IMPORT() \
    if (!StoreImportsRecords()) GTEST_SKIP() << "the store does not import replicated records yet"

// "kind:uuid" of every record in the log.
std::set<std::string> LoggedRecords(KnowledgeBase& kb);
// Checks every logged record's signature; returns the records that fail.
std::vector<std::string> BadSignatures(KnowledgeBase& kb);
