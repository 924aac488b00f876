// Conflicts: the heads of a document side by side, the one revision that joins
// them again, and the count of documents in conflict.
#include "store/kb_docs_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "store/stmt.h"

#include <algorithm>
#include <stdexcept>

bool KnowledgeBase::conflictVersions(const std::string& documentUuid, std::vector<KbConflictVersion>& versions,
                                     std::string& err) {
    return CatchReason(err, [&] {
        std::vector<KbConflictVersion> collected;
        for (const std::string& head : headsOf(documentUuid)) {
            KbConflictVersion version;
            if (!loadRevision(head, version.document, version.info, err)) return false;
            // A version that moved the document to the trash shows what it
            // had before the deletion.
            if (version.info.deleted) {
                const std::string content = lastContent(head);
                version.document = KbdDocument();
                if (!content.empty() && !openBody(documentUuid, content, version.document, err)) return false;
            }
            collected.push_back(std::move(version));
        }
        versions = std::move(collected);
        return true;
    });
}

bool KnowledgeBase::resolveConflict(const std::string& documentUuid, const KbdDocument* content,
                                    const std::vector<std::string>& seenHeads, std::string& err) {
    return CatchReason(err, [&] {
        if (content && (content->version > 1 || content->locked))
            throw std::runtime_error("Dokument aus einer neueren Version kann nicht gespeichert werden");
        // The heads are read inside the write transaction, so they cannot
        // change between the check and the write.
        Transaction t(db);
        const std::vector<std::string> current = headsOf(documentUuid);
        if (current.size() < 2) throw std::runtime_error("Dokument hat keinen Konflikt (mehr)");
        std::vector<std::string> parents;
        for (const std::string& head : seenHeads.empty() ? current : seenHeads) {
            if (std::find(parents.begin(), parents.end(), head) == parents.end()) parents.push_back(head);
        }
        bool stillHead = false;
        for (const std::string& parent : parents) {
            std::string body, owner;
            bool deleted = false;
            if (!revisionBody(parent, body, owner, deleted) || owner != documentUuid)
                throw std::runtime_error("Fassung gehört nicht zu diesem Dokument: " + parent);
            if (std::find(current.begin(), current.end(), parent) != current.end()) stillHead = true;
        }
        // Another replica's resolution already replaced every head the user saw.
        if (!stillHead) throw std::runtime_error("Der Konflikt wurde inzwischen anderswo gelöst");
        insertRevision(documentUuid, parents, content, std::string());
        t.commit();
        return true;
    });
}

int64_t KnowledgeBase::conflictCount() {
    try {
        Stmt s(db, "SELECT count(*) FROM documents WHERE conflict = 1");
        return s.step() ? s.int64(0) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
