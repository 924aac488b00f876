// The archive knowledge base: a companion knowledge base in the knowledge-base
// folder into which documents a user no longer needs in daily work move,
// each with all its responses. Every replica of a source derives the same
// archive database, so archives made on different computers replicate.
#pragma once

#include <string>
#include <vector>

class KnowledgeBase;

// What archiving a selection would do; computed again right before the run.
struct KbArchivePlan {
    std::vector<std::string> documents;  // each selected document followed by its responses
    int responses = 0;                   // planned documents that answer another one
    int foreign = 0;                     // encrypted for recipients other than the own identity
    std::vector<std::string> refused;    // "title: reason"
};

// The outcome of a run; reset at its start.
struct KbArchiveReport {
    std::string path;  // the archive's file
    std::string name;  // the archive's name
    bool created = false;
    int archived = 0;                  // documents moved (set only on success)
    int responses = 0;                 // moved documents that have a "$Ref" field
    std::vector<std::string> refused;  // the plan's refusals and the documents kept back (only on success)
};

// The name followed by " – Archiv".
std::string KbArchiveName(const std::string& name);
// The archive's database uuid, derived from the source's: the same on every replica.
std::string KbArchiveUuid(const std::string& databaseUuid);
// Reads only.
KbArchivePlan KbArchivePlanFor(KnowledgeBase& source, const std::vector<std::string>& selected);
// Copies the planned documents into the archive (found in or created in the
// folder) and then moves them to the trash and purges them in the source. The
// source is changed only after every copy is made and the archive closed.
// A document moves only with its whole family (it and its responses). An
// older copy from an earlier run gets the source's content as a new revision;
// a copy in the archive's trash, or one this identity cannot read, keeps the
// document's whole family in the source, and the report says why.
bool KbArchiveDocuments(KnowledgeBase& source, const std::string& folder, const KbArchivePlan& plan,
                        KbArchiveReport& report, std::string& err);
