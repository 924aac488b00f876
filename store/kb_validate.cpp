// Validation of records that arrive from another replica, before they are
// stored: a known kind, well-formed UUIDs and times, only the kind's columns,
// sane lengths and values, a readable body; and the memory of refusals.
//
// The rules run in a fixed order and the first that fails gives the reason.
// The reasons are fixed vocabulary: other operations look rejections up and
// forget them by their exact text.
#include "store/kb_docs_internal.h"
#include "store/kb_import_checks.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/identity.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <cstring>

namespace {

// The parsed value is thrown away and the text is not normalised: only whether Uuid::parse accepts
// it counts.
bool IsUuid(const std::string& text) {
    Uuid u;
    return Uuid::parse(text, u);
}

// The checks of one record; every rule reads its values through here. An
// absent column has the empty value.
class Check {
public:
    explicit Check(const KbRecordData& r) : record(r) {}

    bool has(const char* column) const { return record.fields.count(column) != 0; }
    // Returning a reference to the static empty string keeps the result valid for an absent
    // column. Absent and empty look alike here, so rules that must tell them apart ask has()
    // first.
    const std::string& value(const char* column) const {
        static const std::string empty;
        auto it = record.fields.find(column);
        return it == record.fields.end() ? empty : it->second;
    }
    // The first absent column of the list gives "Spalte <name> fehlt".
    bool required(std::initializer_list<const char*> columns, std::string& reason) const {
        // Presence is all that is asked: a column that is there but empty passes, and the rule for
        // its value has to refuse it, as the folder name's does.
        for (const char* column : columns) {
            if (!has(column)) {
                reason = std::string("Spalte ") + column + " fehlt";
                return false;
            }
        }
        return true;
    }
    // An absent column reads as empty and fails too. Callers therefore run required() first, so
    // that a missing flag is reported as missing and not as a wrong value.
    bool flag(const char* column, std::string& reason) const {
        const std::string& v = value(column);
        if (v == "0" || v == "1") return true;
        reason = std::string("ungültiger Wert in ") + column;
        return false;
    }

    // Held by reference, so the record must outlive the Check and must not change while the rules
    // run.
    const KbRecordData& record;
};

// On success *body receives the parsed document of a revision with content; for a tombstone it is
// left as it was. Both body and precheck may be null.
bool ValidRevision(KnowledgeBase& kb, const Check& c, std::string& reason, KbdDocument* body,
                   KbRecordPrecheck* precheck) {
    if (!c.required({"document_uuid", "author", "replica_uuid", "created_at", "deleted"}, reason)) return false;
    if (!c.flag("deleted", reason)) return false;
    // The column is optional, but once present it must name exactly this scheme; an empty value is
    // refused as well.
    if (c.has("encryption") && c.value("encryption") != kKbSealScheme) {
        reason = "unbekanntes Verfahren der Verschlüsselung";
        return false;
    }
    const bool deleted = c.value("deleted") == "1";
    if (deleted && c.has("body")) {
        reason = "Tombstone mit Inhalt";
        return false;
    }
    // With the test before it, this leaves two shapes: a tombstone without a body column, or a
    // live revision with one. An empty body column counts as present and goes on to the parser.
    if (!deleted && !c.has("body")) {
        reason = "Revision ohne Inhalt";
        return false;
    }
    const std::vector<std::string>& parents = c.record.parents;
    // Each parent below costs a lookup in the knowledge base, so the count is bounded before the
    // loop: 1000 parents pass, 1001 do not.
    if (parents.size() > 1000) {
        reason = "zu viele Vorgänger";
        return false;
    }
    // A parent of another document would leave that document without its
    // head on every replica: the new revision would hide it.
    const std::string& documentUuid = c.value("document_uuid");
    for (const std::string& parent : parents) {
        // A revision that names itself as its parent would form a cycle of one.
        bool valid = IsUuid(parent) && parent != c.record.uuid;
        if (valid) {
            std::string parentBody, parentDocument;
            bool parentDeleted = false;
            // A parent that is not found stays valid, so a child may arrive before its parent. The
            // documents can be compared only when the parent is already stored.
            if (KbInternalSteps::revisionBody(kb, parent, parentBody, parentDocument, parentDeleted))
                valid = parentDocument == documentUuid;
        }
        if (!valid) {
            reason = "ungültiger Vorgänger";
            return false;
        }
    }
    if (!deleted) {
        const std::string& text = c.value("body");
        KbdDocument read;
        std::string readErr;
        // The limit is tested before a precheck is used and before KbdRead, so an oversized text
        // is not parsed here. A body of exactly kKbMaxBodyBytes passes.
        if (text.size() > kKbMaxBodyBytes) {
            reason = "Inhalt ungültig: ";
            return false;
        }
        if (precheck && precheck->bodyRead) {
            if (!precheck->bodyValid) {
                reason = "Inhalt ungültig: " + precheck->bodyError;
                return false;
            }
            // The document is moved out, not copied, so a precheck can hand over its body once;
            // its bodyRead flag stays set afterwards.
            if (body) *body = std::move(precheck->body);
            return true;
        }
        // Parsed even when the caller wants no document, because a readable body is itself one of
        // the rules.
        if (!KbdRead(text, read, readErr)) {
            reason = "Inhalt ungültig: " + readErr;
            return false;
        }
        if (body) *body = std::move(read);
    }
    return true;
}

// Expects a record that already passed KbValidateRecordAlone: UUIDs, times and the common
// signature length are not tested again. What is added here is which columns a kind must have, and
// the rules that need the knowledge base.
bool ValidKindRules(KnowledgeBase& kb, const Check& c, std::string& reason, KbdDocument* body,
                    KbRecordPrecheck* precheck) {
    const std::string& kind = c.record.kind;
    if (kind == "rev") return ValidRevision(kb, c, reason, body, precheck);
    if (kind == "frev") {
        if (!c.required({"folder_uuid", "name", "author", "replica_uuid", "created_at", "deleted"}, reason) ||
            !c.flag("deleted", reason))
            return false;
        const std::string& folderName = c.value("name");
        // The rule holds for deleted folders too: a folder revision with deleted = 1 still has to
        // carry a usable name.
        if (folderName.empty() || folderName.find('/') != std::string::npos || folderName.size() > 200) {
            reason = "ungültiger Ordnername";
            return false;
        }
        return true;
    }
    if (kind == "fent")
        return c.required({"folder_uuid", "document_uuid", "author", "replica_uuid", "created_at"}, reason);
    if (kind == "frem") {
        if (!c.required({"author", "replica_uuid", "created_at"}, reason)) return false;
        // A removal carries the UUID of the entry it removes, so that entry must be stored first.
        // Within an import, "fent" records have to be handled before "frem" records.
        if (!kb.hasRecord("fent", c.record.uuid)) {
            reason = "Ordnereintrag fehlt";
            return false;
        }
        return true;
    }
    if (kind == "prof") {
        if (!c.required({"identity_uuid", "public_key", "name", "has_password", "created_at", "signature"}, reason) ||
            !c.flag("has_password", reason))
            return false;
        const std::string& key = c.value("public_key");
        // The identity UUID is derived from the key, so nobody can publish their own key under
        // another identity's UUID. The length is tested first, so the derivation sees 32 bytes.
        if (key.size() != 32 || Identity::uuidFromPublicKey(key) != c.value("identity_uuid")) {
            reason = "Schlüssel passt nicht zur Identität";
            return false;
        }
        return true;
    }
    if (kind == "succ") {
        if (!c.required({"old_identity", "new_identity", "created_at", "signature_old", "signature_new"}, reason))
            return false;
        // These two columns are not covered by the common test of "signature". Only their length
        // is checked here; KbVerifyRecord checks them against the keys.
        if (c.value("signature_old").size() != 64 || c.value("signature_new").size() != 64) {
            reason = "ungültige Signatur";
            return false;
        }
        return true;
    }
    if (kind == "kbnm") {
        if (!c.required({"name", "identity_uuid", "replica_uuid", "created_at", "signature"}, reason)) return false;
        return KnowledgeBase::validName(c.value("name"), reason);
    }
    if (kind == "purg")
        return c.required({"document_uuid", "identity_uuid", "replica_uuid", "created_at", "signature"}, reason);
    if (kind == "ekey") {
        if (!c.required({"identity_uuid", "public_key", "created_at", "signature"}, reason)) return false;
        if (c.value("public_key").size() != 32) {
            reason = "ungültiger Schlüssel";
            return false;
        }
        return true;
    }
    if (kind == "prge") {
        if (!c.required({"document_uuid", "revisions", "identity_uuid", "replica_uuid", "created_at", "signature"},
                        reason))
            return false;
        const std::string& text = c.value("revisions");
        const std::vector<std::string> listed = KbSplitCommaList(text);
        // The text must survive splitting and joining unchanged, so a list that KbCommaList would
        // write differently is refused, as is an empty one. The loop after it stops at the first
        // entry that is no UUID.
        bool canonical = !listed.empty() && KbCommaList(listed) == text;
        for (size_t i = 0; canonical && i < listed.size(); ++i) canonical = IsUuid(listed[i]);
        if (!canonical) {
            reason = "ungültige Liste der Fassungen";
            return false;
        }
        // Revisions not received yet are accepted: the purge leaves an empty
        // row for them under this document.
        for (const std::string& revision : listed) {
            std::string revisionText, owner;
            bool deleted = false;
            if (KbInternalSteps::revisionBody(kb, revision, revisionText, owner, deleted) &&
                owner != c.value("document_uuid")) {
                reason = "Fassung gehört zu einem anderen Dokument";
                return false;
            }
        }
        return true;
    }
    if (kind == "mark") {
        if (!c.required({"identity_uuid", "document_uuid", "kind", "value", "created_at", "replica_uuid", "signature"},
                        reason))
            return false;
        const std::string& markKind = c.value("kind");
        const std::string& markValue = c.value("value");
        // The upgrade of old files writes marks in these same forms: "favorite" with "1", and
        // "read" with a revision UUID. Other mark kinds are refused.
        const bool valid = (markKind == "favorite" && (markValue == "0" || markValue == "1")) ||
                           (markKind == "read" && (markValue.empty() || IsUuid(markValue)));
        if (!valid) {
            reason = "ungültige Marke";
            return false;
        }
        return true;
    }
    // Reached by a known kind without rules of its own; unknown kinds were refused earlier, when
    // KbFindKind did not find them.
    return true;
}

}  // namespace

// Checks the shape, not the calendar: a month of 13 passes. The fixed width matters beyond this
// test, because the earliest creation time for the views is found by comparing these texts
// bytewise.
bool KbIsTimeText(const std::string& text) {
    static const char pattern[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != 24) return false;
    for (size_t i = 0; i < 24; ++i) {
        if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

// Needs nothing but the record and the table of kinds, so it can run ahead of the import and leave
// its outcome in a KbRecordPrecheck.
bool KbValidateRecordAlone(const KbRecordData& record, std::string& reason) {
    const KbRecordKindInfo* info = KbFindKind(record.kind);
    if (!info) {
        // The upgrade deletes rejections with exactly this text, so that such records are fetched
        // again once their kind is known. A change here must be made there too.
        reason = "unbekannte Art";
        return false;
    }
    if (!IsUuid(record.uuid)) {
        reason = "ungültige UUID";
        return false;
    }
    // The key travels only as the record UUID, never among the columns.
    for (const auto& field : record.fields) {
        bool known = false;
        for (const auto& column : info->columns) {
            if (field.first == column.first) {
                known = true;
                break;
            }
        }
        if (!known) {
            reason = "unbekannte Spalte " + field.first;
            return false;
        }
    }
    // From here on a column is judged only if it is present; whether it may be absent is left to
    // the rules of the kind.
    const Check c(record);
    if (c.has("created_at") && !KbIsTimeText(c.value("created_at"))) {
        reason = "ungültiger Zeitpunkt";
        return false;
    }
    for (const char* column : {"author", "name"}) {
        // Counted in bytes, not characters: 101 letters "ä" take 202 bytes in UTF-8 and are
        // refused.
        if (c.value(column).size() > 200) {
            reason = std::string("zu lang: ") + column;
            return false;
        }
    }
    if (c.has("signature") && c.value("signature").size() != 64) {
        reason = "ungültige Signatur";
        return false;
    }
    const std::string& kind = record.kind;
    // These four kinds may be unsigned, but then both columns must be absent. KbVerifyRecord
    // likewise reports a record as unsigned only when both are empty.
    if ((kind == "rev" || kind == "frev" || kind == "fent" || kind == "frem") &&
        c.has("author_id") != c.has("signature")) {
        reason = "Signatur ohne ID oder ID ohne Signatur";
        return false;
    }
    for (const char* column : {"author_id", "replica_uuid", "document_uuid", "folder_uuid", "parent_folder",
                               "identity_uuid", "old_identity", "new_identity"}) {
        // Present but empty fails: a folder revision without a parent_folder must leave the column
        // out.
        if (c.has(column) && !IsUuid(c.value(column))) {
            reason = std::string("ungültige UUID in ") + column;
            return false;
        }
    }
    return true;
}

// The kind's rules run on every call that gets past the fields, even with a precheck, since their
// answer depends on what is stored by now, such as a parent that arrived in the meantime.
bool KbValidateRecord(KnowledgeBase& kb, const KbRecordData& record, std::string& reason, KbdDocument* body,
                      KbRecordPrecheck* precheck) {
    if (precheck && precheck->fieldsChecked) {
        if (!precheck->fieldsValid) {
            reason = precheck->fieldsReason;
            return false;
        }
    } else if (!KbValidateRecordAlone(record, reason)) {
        return false;
    }
    return ValidKindRules(kb, Check(record), reason, body, precheck);
}

// The caller's reason is written only on failure; on success it keeps its old text.
bool KnowledgeBase::validateRecord(const KbRecordData& record, std::string& reason) {
    std::string failed;
    if (KbValidateRecord(*this, record, failed, nullptr)) return true;
    reason = failed;
    return false;
}

// The table keeps the latest reason and time for a record refused again, while stats counts each
// call.
void KnowledgeBase::rejectRecord(const KbRecordData& record, const std::string& reason, KbImportStats& stats) {
    Stmt s(db, "INSERT OR REPLACE INTO rejected_records (kind, record_uuid, reason, seen_at) VALUES (?, ?, ?, ?)");
    s.bindText(1, record.kind);
    s.bindText(2, record.uuid);
    s.bindText(3, reason);
    s.bindText(4, KbNow());
    s.run();
    stats.rejected += 1;
    stats.rejections.push_back(record.kind + " " + record.uuid + ": " + reason);
}

// Uses the table of refusals but counts separately and adds no line to stats.rejections. The
// reason must stay identical to the one belongsToPurged searches for.
void KnowledgeBase::discardRecord(const KbRecordData& record, KbImportStats& stats) {
    Stmt s(db,
           "INSERT OR REPLACE INTO rejected_records (kind, record_uuid, reason, seen_at)"
           " VALUES (?, ?, 'endgültig gelöscht', ?)");
    s.bindText(1, record.kind);
    s.bindText(2, record.uuid);
    s.bindText(3, KbNow());
    s.run();
    stats.discarded += 1;
}

// "purg" also has a document_uuid but is left out on purpose of the list: a purge record is not
// itself treated as content of the purged document. Without the column the answer is false, and
// validation reports what is missing.
bool KnowledgeBase::belongsToPurged(const KbRecordData& record) {
    const std::string& kind = record.kind;
    if (kind == "rev" || kind == "fent" || kind == "mark" || kind == "prge") {
        auto it = record.fields.find("document_uuid");
        return it != record.fields.end() && isPurged(it->second);
    }
    // A removal names no document, so it is recognised by the UUID it shares with its entry. This
    // works only if discardRecord has already noted that entry.
    if (kind == "frem") {
        // Discarded with the entry it removes.
        Stmt s(db,
               "SELECT 1 FROM rejected_records WHERE kind = 'fent' AND record_uuid = ?"
               " AND reason = 'endgültig gelöscht'");
        s.bindText(1, record.uuid);
        return s.step();
    }
    return false;
}
