// The record log: append, read after a cursor, the existence and refusal
// tests of a pull, the repair that keeps every revision after its parents,
// and the replication partners with their cursors.
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "store/stmt.h"

#include <cstdint>
#include <limits>
#include <map>
#include <set>

// Keeps the numbered log of records, through which a reader asks for what came after its cursor
// and tests whether an offered record is already held or refused. Entries are appended with rising
// numbers and read back in that order. A revision that stands before one of its parents is put
// right by deleting its entry and appending it again, together with its descendants, so an entry
// moves only to higher numbers. The partner rows are listed and saved here, while their cursors
// are only read.
void KnowledgeBase::logRecord(const char* kind, const std::string& recordUuid) {
    // AUTOINCREMENT: a new entry is numbered above every number this file
    // ever used, deleted entries included, so a partner that read up to N
    // sees it at its next pull.
    if (!logStmt_) logStmt_ = std::make_unique<Stmt>(db, "INSERT OR IGNORE INTO log (kind, record_uuid) VALUES (?, ?)");
    Stmt& s = *logStmt_;
    try {
        s.bindText(1, kind);
        s.bindText(2, recordUuid);
        s.run();
    } catch (...) {
        // The cached statement outlives this call, so it is reset on the failing path too;
        // otherwise the next call would bind to a statement still in use.
        s.reset();
        throw;
    }
    s.reset();
}

std::vector<KbLogEntry> KnowledgeBase::logEntries(int64_t since) {
    std::vector<KbLogEntry> out;
    std::string err;
    // The reason is dropped here, so an empty list can also mean a failed read; callers that must
    // tell the two apart take the overload that returns bool.
    logEntries(since, out, err);
    return out;
}

bool KnowledgeBase::logEntries(int64_t since, std::vector<KbLogEntry>& out, std::string& err) {
    // A damaged or locked source must not look like one with nothing new.
    // SQLite reads a negative LIMIT as none.
    return logEntries(since, -1, out, err);
}

bool KnowledgeBase::logEntries(int64_t since, int64_t limit, std::vector<KbLogEntry>& out, std::string& err) {
    // Filled apart from out, so a read that fails halfway hands over no partial list. The cursor
    // is exclusive: with entries 4, 5, 7 and 9, since 5 and limit 1 give only 7. Gaps are normal,
    // because moved entries leave their old numbers behind.
    std::vector<KbLogEntry> entries;
    try {
        Stmt s(db, "SELECT seq, kind, record_uuid FROM log WHERE seq > ? ORDER BY seq LIMIT ?");
        s.bindInt(1, since);
        s.bindInt(2, limit);
        while (s.step()) entries.push_back(KbLogEntry{s.int64(0), s.text(1), s.text(2)});
    } catch (const std::exception& e) {
        out.clear();
        err = e.what();
        return false;
    }
    out = std::move(entries);
    return true;
}

bool KnowledgeBase::logCount(int64_t since, int64_t& count, std::string& err) {
    return CatchReason(err, [&] {
        Stmt s(db, "SELECT count(*) FROM log WHERE seq > ?");
        s.bindInt(1, since);
        count = s.step() ? s.int64(0) : 0;
        return true;
    });
}

// False means no entry at exactly this number or a failed read, and out is then untouched. An
// entry that relogRevisions moved is no longer found under its old number.
bool KnowledgeBase::logEntryAt(int64_t seq, KbLogEntry& out) {
    try {
        Stmt s(db, "SELECT seq, kind, record_uuid FROM log WHERE seq = ?");
        s.bindInt(1, seq);
        if (!s.step()) return false;
        out = KbLogEntry{s.int64(0), s.text(1), s.text(2)};
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool KnowledgeBase::hasRecord(const std::string& kind, const std::string& recordUuid) {
    // Table and column names cannot be bound as parameters, so they come from the registry and
    // never from the caller's text. A kind the registry lacks counts as not held.
    const KbRecordKindInfo* info = KbFindKind(kind);
    if (!info) return false;
    // The statement of each kind, made once: a pull asks once per log entry.
    static const std::map<const KbRecordKindInfo*, std::string> selects = [] {
        std::map<const KbRecordKindInfo*, std::string> out;
        for (const KbRecordKindInfo& k : kindRegistry())
            out.emplace(&k, std::string("SELECT 1 FROM ") + k.table + " WHERE " + k.keyColumn + " = ?");
        return out;
    }();
    // The map is keyed by address: at() throws unless KbFindKind answers a pointer to an element
    // of kindRegistry() itself.
    Stmt s(db, selects.at(info));
    s.bindText(1, recordUuid);
    return s.step();
}

// A refusal holds for kind and id together; the same id under another kind is not refused by it.
bool KnowledgeBase::isRejected(const std::string& kind, const std::string& recordUuid) {
    Stmt s(db, "SELECT 1 FROM rejected_records WHERE kind = ? AND record_uuid = ?");
    s.bindText(1, kind);
    s.bindText(2, recordUuid);
    return s.step();
}

namespace {

// Ids that go into a JSON list as they are; anything else (a peer may name
// any text) is looked up on its own.
bool PlainId(const std::string& text) {
    // Letters, digits and hyphens need no escaping inside a JSON string. An id with a quote or a
    // backslash would break the list that knownRecords builds.
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    return true;
}

}  // namespace

std::vector<bool> KnowledgeBase::knownRecords(const std::vector<KbLogEntry>& entries) {
    // Runs parallel to entries and starts as false, since the statements below answer only the
    // hits. Duplicate entries each get their own answer.
    std::vector<bool> known(entries.size(), false);
    std::map<std::string, std::vector<size_t>> byKind;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (PlainId(entries[i].recordUuid))
            byKind[entries[i].kind].push_back(i);
        else
            known[i] =
                hasRecord(entries[i].kind, entries[i].recordUuid) || isRejected(entries[i].kind, entries[i].recordUuid);
    }
    // One statement per kind over the list of its ids: it answers the
    // positions in the list that are held or refused here.
    static const std::map<std::string, std::string> selects = [] {
        std::map<std::string, std::string> out;
        for (const KbRecordKindInfo& k : kindRegistry())
            out.emplace(k.kind, std::string("SELECT u.key FROM json_each(?1) u WHERE EXISTS (SELECT 1 FROM ") +
                                    k.table + " WHERE " + k.keyColumn +
                                    " = u.value) OR EXISTS (SELECT 1 FROM rejected_records r"
                                    " WHERE r.kind = ?2 AND r.record_uuid = u.value)");
        return out;
    }();
    // A kind without a table here can still have been refused, so only the refusals are asked, in
    // line with hasRecord answering false for it.
    static const std::string unknownKind =
        "SELECT u.key FROM json_each(?1) u WHERE EXISTS (SELECT 1 FROM rejected_records r"
        " WHERE r.kind = ?2 AND r.record_uuid = u.value)";
    for (const auto& [kind, positions] : byKind) {
        // json_each answers the index within this list, not within entries. If positions is {0,
        // 3}, the list holds two ids, and key 1 leads through positions[1] to known[3].
        std::string list = "[";
        for (size_t i : positions) {
            if (list.size() > 1) list += ',';
            list += '"' + entries[i].recordUuid + '"';
        }
        list += ']';
        auto select = selects.find(kind);
        Stmt s(db, select == selects.end() ? unknownKind : select->second);
        s.bindText(1, list);
        s.bindText(2, kind);
        while (s.step()) known[positions.at(static_cast<size_t>(s.int64(0)))] = true;
    }
    return known;
}

bool KnowledgeBase::isPurged(const std::string& documentUuid) {
    Stmt s(db, "SELECT 1 FROM purged_documents WHERE document_uuid = ? LIMIT 1");
    s.bindText(1, documentUuid);
    return s.step();
}

// Moves the given revisions and the descendants reached from them to the end of the log. It needs
// the caller's transaction, as each entry is deleted before it is appended again and a stop in
// between would lose it.
void KnowledgeBase::relogRevisions(const std::vector<std::string>& revisionUuids) {
    // Revisions emptied by a purge are no longer replicated: they never get a
    // log entry back, but their descendants with content move.
    Stmt hasContent(db, "SELECT 1 FROM revisions WHERE revision_uuid = ? AND (body IS NOT NULL OR deleted <> 0)");
    Stmt childrenOf(db,
                    "SELECT p.revision_uuid FROM revision_parents p JOIN revisions r "
                    "ON r.revision_uuid = p.revision_uuid "
                    "WHERE p.parent_uuid = ? AND (r.body IS NOT NULL OR r.deleted <> 0)");
    std::set<std::string> moving;
    for (const std::string& uuid : revisionUuids) {
        hasContent.reset();
        hasContent.bindText(1, uuid);
        if (hasContent.step()) moving.insert(uuid);
    }
    // Starts from all given revisions, also the emptied ones left out of moving, because their
    // children still have to move.
    std::vector<std::string> stack = revisionUuids;
    while (!stack.empty()) {
        const std::string uuid = stack.back();
        stack.pop_back();
        childrenOf.reset();
        childrenOf.bindText(1, uuid);
        while (childrenOf.step()) {
            std::string child = childrenOf.text(0);
            // Only a first insertion is pushed, so a revision reached through two parents is
            // walked once and a cycle of parents cannot loop forever.
            if (moving.insert(child).second) stack.push_back(child);
        }
    }
    if (moving.empty()) return;

    // Parents before children; among revisions ready at the same time the
    // old log order holds.
    Stmt position(db, "SELECT seq FROM log WHERE kind = 'rev' AND record_uuid = ?");
    Stmt parentsOf(db, "SELECT parent_uuid FROM revision_parents WHERE revision_uuid = ?");
    std::map<std::string, int64_t> oldPosition;
    std::map<std::string, int> pending;
    std::map<std::string, std::vector<std::string>> children;
    for (const std::string& uuid : moving) {
        position.reset();
        position.bindText(1, uuid);
        // A revision without a log entry sorts after those that have one, and gets its first entry
        // below.
        oldPosition[uuid] = position.step() ? position.int64(0) : std::numeric_limits<int64_t>::max();
        int& count = pending[uuid];
        count = 0;
        parentsOf.reset();
        parentsOf.bindText(1, uuid);
        while (parentsOf.step()) {
            std::string parent = parentsOf.text(0);
            // Only parents that move as well are waited for; counting one that stays would keep
            // the revision from ever becoming ready.
            if (moving.count(parent)) {
                children[parent].push_back(uuid);
                ++count;
            }
        }
    }
    // Ordered by old number, then by id. Say A stood at 9, its child B at 4 and an unrelated C at
    // 12: A and C are ready at first, A goes out and frees B, whose 4 comes before 12, so the new
    // order is A, B, C.
    std::set<std::pair<int64_t, std::string>> ready;
    for (const auto& entry : pending) {
        if (entry.second == 0) ready.emplace(oldPosition[entry.first], entry.first);
    }
    Stmt remove(db, "DELETE FROM log WHERE kind = 'rev' AND record_uuid = ?");
    // Revisions in a cycle of parents never reach a count of zero; they are not removed and keep
    // the entries they had.
    while (!ready.empty()) {
        const std::string uuid = ready.begin()->second;
        ready.erase(ready.begin());
        // Removed before logRecord inserts, so that the entry gets a new number at the end instead
        // of the old one standing in the way.
        remove.reset();
        remove.bindText(1, uuid);
        remove.run();
        logRecord("rev", uuid);
        for (const std::string& child : children[uuid]) {
            if (--pending[child] == 0) ready.emplace(oldPosition[child], child);
        }
    }
}

void KnowledgeBase::repairLogOrder() {
    // All passes share one transaction, so other connections see the log either as it was or after
    // the last pass.
    Transaction t(db);
    // Bounded: a damaged file must not keep its opening busy forever.
    for (int pass = 0; pass < 100; ++pass) {
        std::vector<std::string> late;
        {
            // The block ends this read before relogRevisions changes the same table. With a child
            // at 3 and its parent at 8, the highest number, the child is found late and moves to 9
            // or above, and the next pass no longer finds it.
            Stmt s(db,
                   "SELECT DISTINCT l.record_uuid FROM log l "
                   "JOIN revision_parents p ON p.revision_uuid = l.record_uuid "
                   "JOIN log lp ON lp.kind = 'rev' AND lp.record_uuid = p.parent_uuid "
                   "WHERE l.kind = 'rev' AND lp.seq > l.seq");
            while (s.step()) late.push_back(s.text(0));
        }
        if (late.empty()) break;
        relogRevisions(late);
    }
    t.commit();
}

std::vector<KbPartner> KnowledgeBase::partners() {
    std::vector<KbPartner> out;
    try {
        Stmt s(db,
               "SELECT replica_uuid, path, name, cursor_seq, cursor_record, last_run, last_result, last_error "
               "FROM replication_partners ORDER BY name COLLATE NOCASE, path");
        while (s.step()) {
            KbPartner p;
            p.replicaUuid = s.text(0);
            p.path = s.text(1);
            p.name = s.text(2);
            p.cursorSeq = s.int64(3);
            p.cursorRecord = s.text(4);
            p.lastRun = s.text(5);
            p.lastResult = s.text(6);
            p.lastError = s.text(7);
            out.push_back(std::move(p));
        }
    } catch (const std::exception&) {
        // A failure halfway discards the rows read so far, so a partial list is never taken for
        // the whole.
        out.clear();
    }
    return out;
}

// Searches a fresh read of the whole list. False also covers a failed read, and out is then
// untouched.
bool KnowledgeBase::partner(const std::string& replica, KbPartner& out) {
    for (KbPartner& p : partners()) {
        if (p.replicaUuid == replica) {
            out = std::move(p);
            return true;
        }
    }
    return false;
}

void KnowledgeBase::writePartner(const KbPartner& p) {
    // The cursor belongs to the import alone: never written here.
    Stmt s(db,
           "INSERT INTO replication_partners (replica_uuid, path, name, last_run, last_result, last_error) "
           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (replica_uuid) DO UPDATE SET path = excluded.path, "
           "name = excluded.name, last_run = excluded.last_run, last_result = excluded.last_result, "
           "last_error = excluded.last_error");
    s.bindText(1, p.replicaUuid);
    s.bindText(2, p.path);
    s.bindText(3, p.name);
    s.bindText(4, p.lastRun);
    s.bindText(5, p.lastResult);
    s.bindText(6, p.lastError);
    s.run();
}

bool KnowledgeBase::savePartner(const KbPartner& p, std::string& err) {
    return CatchReason(err, [&] {
        writePartner(p);
        return true;
    });
}
