// Knowledge bases with documents for the network tests.
#pragma once

#include "core/identity.h"
#include "store/knowledge_base.h"

#include <memory>
#include <set>
#include <string>

// A new knowledge base that allows network replication (of the given
// database, or a new one).
std::unique_ptr<KnowledgeBase> MakeKb(const std::string& path, const std::string& name, const Identity& identity,
                                      const std::string& database = "");

// n documents titled prefix + number; with bodyBytes a code block of that
// many bytes; with attachment, each refers to a blob of its own of that size.
void AddDocuments(KnowledgeBase& kb, int n, const std::string& prefix, size_t bodyBytes = 0,
                  size_t attachmentBytes = 0);

// Every record of the log as kind ":" uuid.
std::set<std::string> RecordIds(KnowledgeBase& kb);
// The same for a file, opened with the identity.
std::set<std::string> RecordIds(const std::string& path, const Identity& identity);
