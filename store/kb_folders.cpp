// Folders: signed folder revisions, filings and their removals, the name
// rules, and the derivation of the folder tree from those records, which every
// replica holding the same records computes alike.
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/kb_now.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

namespace {

struct FolderState {
    std::string parent;
    std::string name;
    bool deleted = false;
    std::string order;  // created_at, a blank, revision uuid: the later revision sorts greater
};

// Whether the revision is the one that counts for its folder: no other sorts
// after it (a later time, or the same time and a larger revision uuid). A
// revision written now can tie with one from a clock ahead of ours and lose.
bool CurrentRevision(sqlite3* db, const std::string& folder, const std::string& revision) {
    Stmt s(db,
           "SELECT revision_uuid FROM folder_revisions WHERE folder_uuid = ?"
           " ORDER BY created_at DESC, revision_uuid DESC LIMIT 1");
    s.bindText(1, folder);
    return s.step() && s.text(0) == revision;
}

// Whether the derived tree is the recorded one: no folder was put at the
// top level because its parent is gone or because it closed a cycle. Such a
// folder is at the top level while its current revision names a parent.
// Then a single change derives its rows alone; otherwise the whole tree is
// derived again, since the change may move a cycle's cut.
bool TreeAsRecorded(sqlite3* db) {
    Stmt s(db,
           "SELECT 1 FROM folders f WHERE f.parent_folder IS NULL AND IFNULL((SELECT r.parent_folder"
           " FROM folder_revisions r WHERE r.folder_uuid = f.folder_uuid"
           " ORDER BY r.created_at DESC, r.revision_uuid DESC LIMIT 1), '') <> '' LIMIT 1");
    return !s.step();
}

// Parent and name of a live folder; false when there is none.
bool LiveFolder(sqlite3* db, const std::string& folder, std::string& parent, std::string& name) {
    Stmt s(db, "SELECT parent_folder, name FROM folders WHERE folder_uuid = ?");
    s.bindText(1, folder);
    if (!s.step()) return false;
    parent = s.text(0);
    name = s.text(1);
    return true;
}

}  // namespace

bool KnowledgeBase::folderExists(const std::string& folder) {
    Stmt s(db, "SELECT 1 FROM folders WHERE folder_uuid = ?");
    s.bindText(1, folder);
    return s.step();
}

void KnowledgeBase::checkFolderNameRules(const std::string& folderName) {
    if (folderName.empty()) throw std::runtime_error("Der Ordner braucht einen Namen");
    if (folderName.find('/') != std::string::npos) throw std::runtime_error("Ein Ordnername darf kein \"/\" enthalten");
    if (folderName.size() > 200) throw std::runtime_error("Ordnername zu lang");
}

void KnowledgeBase::checkFolderName(const std::string& folderName, const std::string& parent, const std::string& self) {
    checkFolderNameRules(folderName);
    Stmt s(db,
           "SELECT 1 FROM folders WHERE IFNULL(parent_folder, '') = ? AND folder_uuid <> ?"
           " AND lower(name) = lower(?)");
    s.bindText(1, parent);
    s.bindText(2, self);
    s.bindText(3, folderName);
    if (s.step()) throw std::runtime_error("Einen Ordner \"" + folderName + "\" gibt es hier schon");
}

std::string KnowledgeBase::insertFolderRevision(const std::string& folder, const std::string& parent,
                                                const std::string& folderName, bool deleted) {
    ensureProfile();
    KbRecordData record = folderRevisionRecord(folder, parent, folderName, deleted);
    std::string revision = record.uuid;
    writeRecord(std::move(record));
    return revision;
}

KbRecordData KnowledgeBase::folderRevisionRecord(const std::string& folder, const std::string& parent,
                                                 const std::string& folderName, bool deleted) {
    // Always sorts after the revision it replaces on this replica: an equal
    // time would leave the order to the random revision ids, and a change
    // made within the same millisecond could lose to the one before it.
    std::string created = KbNow();
    {
        Stmt s(db, "SELECT max(created_at) FROM folder_revisions WHERE folder_uuid = ?");
        s.bindText(1, folder);
        if (s.step() && !s.isNull(0) && s.text(0) >= created) {
            const std::string after = KbMillisecondAfter(s.text(0));
            created = after.empty() ? s.text(0) : after;
        }
    }
    return KbFolderRevisionRecord(*this, folder, parent, folderName, deleted, created);
}

KbRecordData KbFolderRevisionRecord(const KnowledgeBase& kb, const std::string& folder, const std::string& parent,
                                    const std::string& name, bool deleted, const std::string& created) {
    KbRecordData record = KbRecord("frev", Uuid::generate().toString(),
                                   {{"folder_uuid", folder},
                                    {"name", name},
                                    {"author", kb.identity.name},
                                    {"replica_uuid", kb.replicaUuid},
                                    {"created_at", created},
                                    {"deleted", deleted ? "1" : "0"},
                                    {"author_id", kb.identity.identity}});
    // A folder at the top level has no parent: NULL, signed as the empty text.
    if (!parent.empty()) record.fields.emplace("parent_folder", parent);
    return record;
}

void KnowledgeBase::rebuildFolders() {
    // The current revision of each folder: the latest by time, on equal times
    // the larger revision uuid.
    std::map<std::string, FolderState> live;
    {
        Stmt s(db,
               "SELECT folder_uuid, parent_folder, name, deleted, created_at, revision_uuid FROM folder_revisions"
               " ORDER BY folder_uuid, created_at DESC, revision_uuid DESC");
        std::string previous;
        bool first = true;
        while (s.step()) {
            std::string folder = s.text(0);
            if (!first && folder == previous) continue;
            first = false;
            previous = folder;
            if (s.int64(3) != 0) continue;
            live[folder] = FolderState{s.text(1), s.text(2), false, s.text(4) + " " + s.text(5)};
        }
    }
    // Orphans go to the top level.
    for (auto& [folder, state] : live) {
        if (!state.parent.empty() && !live.count(state.parent)) state.parent.clear();
    }
    // Cycles: of each cycle, the member with the latest current revision goes
    // to the top level. Folders known to reach the top stay known: cutting an
    // edge never takes that away. So after a cut the scan goes on from the
    // folder it was at rather than from the first (the folders before it all
    // reach the top): each folder is walked over a bounded number of times,
    // however many cycles and however long the chains.
    std::set<std::string> reachesTop;
    for (auto start = live.begin(); start != live.end();) {
        if (reachesTop.count(start->first)) {
            ++start;
            continue;
        }
        std::vector<std::string> path_{start->first};
        std::set<std::string> seen{start->first};
        bool cut = false;
        for (;;) {
            const std::string& parent = live.at(path_.back()).parent;
            if (parent.empty() || reachesTop.count(parent)) {
                reachesTop.insert(path_.begin(), path_.end());
                break;
            }
            if (seen.count(parent)) {
                auto from = std::find(path_.begin(), path_.end(), parent);
                std::string latest = *from;
                for (auto it = from; it != path_.end(); ++it) {
                    if (live.at(*it).order > live.at(latest).order) latest = *it;
                }
                live.at(latest).parent.clear();
                cut = true;
                break;
            }
            seen.insert(parent);
            path_.push_back(parent);
        }
        if (!cut) ++start;
    }

    exec("DELETE FROM folders; DELETE FROM folder_documents;");
    {
        Stmt insert(db, "INSERT INTO folders (folder_uuid, parent_folder, name) VALUES (?, ?, ?)");
        for (const auto& [folder, state] : live) {
            insert.bindText(1, folder);
            insert.bindTextOrNull(2, state.parent);
            insert.bindText(3, state.name);
            insert.run();
            insert.reset();
        }
    }
    exec(
        "INSERT OR IGNORE INTO folder_documents (folder_uuid, document_uuid)"
        " SELECT e.folder_uuid, e.document_uuid FROM folder_entries e"
        " WHERE NOT EXISTS (SELECT 1 FROM folder_entry_removals r WHERE r.entry_uuid = e.entry_uuid)"
        " AND e.folder_uuid IN (SELECT folder_uuid FROM folders)");
}

void KnowledgeBase::refreshFilings(const std::set<std::string>& entryUuids) {
    // A pair is filed exactly when one of its entries is not removed and
    // its folder is live: each pair named is asked that again, whatever the
    // order in which its entries and removals came.
    std::set<std::pair<std::string, std::string>> pairs;
    {
        Stmt entry(db, "SELECT folder_uuid, document_uuid FROM folder_entries WHERE entry_uuid = ?");
        for (const std::string& uuid : entryUuids) {
            entry.reset();
            entry.bindText(1, uuid);
            if (entry.step()) pairs.emplace(entry.text(0), entry.text(1));
        }
    }
    Stmt drop(db, "DELETE FROM folder_documents WHERE folder_uuid = ?1 AND document_uuid = ?2");
    Stmt file(db,
              "INSERT OR IGNORE INTO folder_documents (folder_uuid, document_uuid) SELECT ?1, ?2"
              " WHERE EXISTS (SELECT 1 FROM folders WHERE folder_uuid = ?1) AND EXISTS (SELECT 1 FROM folder_entries e"
              " WHERE e.folder_uuid = ?1 AND e.document_uuid = ?2"
              " AND NOT EXISTS (SELECT 1 FROM folder_entry_removals r WHERE r.entry_uuid = e.entry_uuid))");
    for (const auto& [folder, document] : pairs) {
        for (Stmt* s : {&drop, &file}) {
            s->reset();
            s->bindText(1, folder);
            s->bindText(2, document);
            s->run();
        }
    }
}

bool KnowledgeBase::createFolder(const std::string& folderName, const std::string& parent, std::string& uuid,
                                 std::string& err) {
    return CatchReason(err, [&] {
        const std::string trimmed = TrimSpace(folderName);
        Transaction t(db);
        if (!parent.empty() && !folderExists(parent)) throw std::runtime_error("Übergeordneter Ordner fehlt");
        checkFolderName(trimmed, parent, std::string());
        const std::string fresh = Uuid::generate().toString();
        insertFolderRevision(fresh, parent, trimmed, false);
        // A new folder under a live one: the derivation adds its row and
        // changes nothing else (nothing can name a uuid made just now).
        Stmt insert(db, "INSERT INTO folders (folder_uuid, parent_folder, name) VALUES (?, ?, ?)");
        insert.bindText(1, fresh);
        insert.bindTextOrNull(2, parent);
        insert.bindText(3, trimmed);
        insert.run();
        t.commit();
        uuid = fresh;
        return true;
    });
}

bool KnowledgeBase::renameFolder(const std::string& folder, const std::string& folderName, std::string& err) {
    return CatchReason(err, [&] {
        const std::string trimmed = TrimSpace(folderName);
        Transaction t(db);
        std::string parent, current;
        if (!LiveFolder(db, folder, parent, current)) throw std::runtime_error("Ordner nicht gefunden");
        if (current == trimmed) return true;
        checkFolderName(trimmed, parent, folder);
        const bool asRecorded = TreeAsRecorded(db);
        const std::string revision = insertFolderRevision(folder, parent, trimmed, false);
        if (!asRecorded) {
            rebuildFolders();
        } else if (CurrentRevision(db, folder, revision)) {
            Stmt update(db, "UPDATE folders SET name = ? WHERE folder_uuid = ?");
            update.bindText(1, trimmed);
            update.bindText(2, folder);
            update.run();
        }
        t.commit();
        return true;
    });
}

bool KnowledgeBase::moveFolder(const std::string& folder, const std::string& newParent, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        std::string parent, current;
        if (!LiveFolder(db, folder, parent, current)) throw std::runtime_error("Ordner nicht gefunden");
        if (parent == newParent) return true;
        if (!newParent.empty() && !folderExists(newParent)) throw std::runtime_error("Zielordner nicht gefunden");
        std::map<std::string, std::string> parentOf;
        for (const KbFolder& f : folders()) parentOf[f.uuid] = f.parent;
        // The derived tree never holds a cycle, so this walk reaches the top;
        // a file whose derived rows were made elsewhere is held to the count.
        size_t steps = 0;
        for (std::string at = newParent; !at.empty() && steps++ <= parentOf.size();) {
            if (at == folder)
                throw std::runtime_error("Ein Ordner kann nicht in sich selbst oder einen seiner Unterordner");
            auto it = parentOf.find(at);
            if (it == parentOf.end()) break;
            at = it->second;
        }
        checkFolderName(current, newParent, folder);
        const bool asRecorded = TreeAsRecorded(db);
        const std::string revision = insertFolderRevision(folder, newParent, current, false);
        if (!asRecorded) {
            rebuildFolders();
        } else if (CurrentRevision(db, folder, revision)) {
            // Never below itself (checked above): the tree stays a tree.
            Stmt update(db, "UPDATE folders SET parent_folder = ? WHERE folder_uuid = ?");
            update.bindTextOrNull(1, newParent);
            update.bindText(2, folder);
            update.run();
        }
        t.commit();
        return true;
    });
}

bool KnowledgeBase::deleteFolder(const std::string& folder, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        if (!folderExists(folder)) throw std::runtime_error("Ordner nicht gefunden");
        const std::vector<KbFolder> all = folders();
        // Breadth first, each folder's subfolders in the list's order, the
        // list read once; each folder taken once, whatever the rows say.
        std::map<std::string_view, std::vector<const KbFolder*>> childrenOf;
        for (const KbFolder& f : all) childrenOf[f.parent].push_back(&f);
        std::vector<const KbFolder*> doomed;
        std::set<std::string_view> taken;
        for (const KbFolder& f : all) {
            if (f.uuid == folder && taken.insert(f.uuid).second) doomed.push_back(&f);
        }
        for (size_t i = 0; i < doomed.size(); ++i) {
            auto children = childrenOf.find(doomed[i]->uuid);
            if (children == childrenOf.end()) continue;
            for (const KbFolder* f : children->second)
                if (taken.insert(f->uuid).second) doomed.push_back(f);
        }
        // Filings into these folders stay; they simply no longer count.
        const bool asRecorded = TreeAsRecorded(db);
        bool allCurrent = true;
        for (const KbFolder* f : doomed) {
            const std::string revision = insertFolderRevision(f->uuid, f->parent, f->name, true);
            allCurrent = allCurrent && CurrentRevision(db, f->uuid, revision);
        }
        if (asRecorded && allCurrent) {
            Stmt folderRow(db, "DELETE FROM folders WHERE folder_uuid = ?");
            Stmt filings(db, "DELETE FROM folder_documents WHERE folder_uuid = ?");
            for (const KbFolder* f : doomed) {
                for (Stmt* s : {&folderRow, &filings}) {
                    s->bindText(1, f->uuid);
                    s->run();
                    s->reset();
                }
            }
        } else {
            rebuildFolders();
        }
        t.commit();
        return true;
    });
}

bool KnowledgeBase::addToFolder(const std::string& folder, const std::string& document, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        if (!folderExists(folder)) throw std::runtime_error("Ordner nicht gefunden");
        {
            Stmt s(db, "SELECT 1 FROM documents WHERE document_uuid = ?");
            s.bindText(1, document);
            if (!s.step()) throw std::runtime_error("Dokument nicht gefunden: " + document);
        }
        {
            Stmt s(db, "SELECT 1 FROM folder_documents WHERE folder_uuid = ? AND document_uuid = ?");
            s.bindText(1, folder);
            s.bindText(2, document);
            if (s.step()) return true;
        }
        ensureProfile();
        writeRecord(KbRecord("fent", Uuid::generate().toString(),
                             {{"folder_uuid", folder},
                              {"document_uuid", document},
                              {"author", identity.name},
                              {"replica_uuid", replicaUuid},
                              {"created_at", KbNow()},
                              {"author_id", identity.identity}}));
        {
            Stmt s(db, "INSERT OR IGNORE INTO folder_documents (folder_uuid, document_uuid) VALUES (?, ?)");
            s.bindText(1, folder);
            s.bindText(2, document);
            s.run();
        }
        t.commit();
        return true;
    });
}

bool KnowledgeBase::removeFromFolder(const std::string& folder, const std::string& document, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        std::vector<std::string> entries;
        {
            Stmt s(db,
                   "SELECT e.entry_uuid FROM folder_entries e WHERE e.folder_uuid = ? AND e.document_uuid = ?"
                   " AND NOT EXISTS (SELECT 1 FROM folder_entry_removals r WHERE r.entry_uuid = e.entry_uuid)");
            s.bindText(1, folder);
            s.bindText(2, document);
            while (s.step()) entries.push_back(s.text(0));
        }
        const std::string created = KbNow();
        if (!entries.empty()) {
            ensureProfile();
            for (const std::string& entry : entries)
                writeRecord(KbRecord("frem", entry,
                                     {{"author", identity.name},
                                      {"replica_uuid", replicaUuid},
                                      {"created_at", created},
                                      {"author_id", identity.identity}}));
        }
        {
            Stmt s(db, "DELETE FROM folder_documents WHERE folder_uuid = ? AND document_uuid = ?");
            s.bindText(1, folder);
            s.bindText(2, document);
            s.run();
        }
        t.commit();
        return true;
    });
}

std::vector<KbFolder> KnowledgeBase::folders() {
    std::vector<KbFolder> out;
    try {
        Stmt s(db, "SELECT folder_uuid, parent_folder, name FROM folders ORDER BY name COLLATE NOCASE, folder_uuid");
        while (s.step()) out.push_back(KbFolder{s.text(0), s.text(1), s.text(2)});
    } catch (const std::exception&) {
    }
    return out;
}

std::vector<std::string> KnowledgeBase::foldersOf(const std::string& document) {
    std::vector<std::string> out;
    try {
        Stmt s(db,
               "SELECT f.folder_uuid FROM folder_documents fd JOIN folders f ON f.folder_uuid = fd.folder_uuid"
               " WHERE fd.document_uuid = ? ORDER BY f.name COLLATE NOCASE, f.folder_uuid");
        s.bindText(1, document);
        while (s.step()) out.push_back(s.text(0));
    } catch (const std::exception&) {
    }
    return out;
}
