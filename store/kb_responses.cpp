// Responses: documents that answer another document through the first value
// of their field "$Ref", listed live or from the trash, tree by tree.
#include "store/kb_docs_internal.h"
#include "store/knowledge_base.h"

#include "core/text.h"
#include "store/stmt.h"

#include <deque>
#include <map>
#include <set>

namespace {

// Every document reachable from root through child links, each once, breadth
// first; cycles and self-references cannot loop.
std::vector<std::string> Below(const std::map<std::string, std::string>& parentOf, const std::string& root) {
    // Turns child to parent into parent to children. The map is walked in key order, so siblings
    // come out sorted by uuid: with B and C answering A, and D answering B, root A gives B, C, D.
    std::map<std::string, std::vector<std::string>> children;
    for (const auto& [child, parent] : parentOf) children[parent].push_back(child);
    // The root counts as seen from the start and so never appears in its own result: if A and B
    // answer each other, root A gives only B.
    std::set<std::string> seen{root};
    std::vector<std::string> result;
    std::deque<std::string> queue{root};
    while (!queue.empty()) {
        const std::string current = queue.front();
        queue.pop_front();
        auto it = children.find(current);
        if (it == children.end()) continue;
        for (const std::string& child : it->second) {
            if (seen.insert(child).second) {
                result.push_back(child);
                queue.push_back(child);
            }
        }
    }
    return result;
}

}  // namespace

// Maps each live document to the one it answers. Position 0 is the first value of the field, so
// further values do not count.
std::map<std::string, std::string> KnowledgeBase::responseParents() {
    std::map<std::string, std::string> out;
    try {
        Stmt s(db,
               "SELECT f.document_uuid, f.text_value FROM field_values f"
               " JOIN documents d ON d.document_uuid = f.document_uuid"
               " WHERE d.deleted = 0 AND f.name_key = '$ref' AND f.position = 0 AND f.text_value IS NOT NULL");
        while (s.step()) {
            const std::string document = s.text(0);
            // Lowered so that references written in different case meet under one key.
            const std::string parent = LowerAscii(s.text(1));
            if (!parent.empty() && parent != document) out[document] = parent;
        }
    } catch (const std::exception&) {
    }
    return out;
}

std::vector<std::string> KnowledgeBase::responsesOf(const std::string& documentUuid) {
    return Below(responseParents(), documentUuid);
}

// Lists the trashed documents below the given one. With sameTimeOrLater, only those changed no
// earlier than that document itself are kept.
std::vector<std::string> KnowledgeBase::trashedResponsesOf(const std::string& documentUuid, bool sameTimeOrLater) {
    try {
        std::map<std::string, std::string> changedAt;
        std::map<std::string, std::string> parentOf;
        std::vector<std::pair<std::string, std::string>> trashed;
        {
            // The select is read to its end and closed before the contents are fetched.
            Stmt s(db, "SELECT document_uuid, revision_uuid, changed_at FROM documents WHERE deleted = 1");
            while (s.step()) {
                trashed.push_back({s.text(0), s.text(1)});
                changedAt[s.text(0)] = s.text(2);
            }
        }
        // The relation comes from the content before the deletion; "$Ref" of a
        // sealed document is in the clear, so nothing has to be opened.
        for (const auto& [document, head] : trashed) {
            KbdDocument content;
            std::string readErr;
            const std::string body = lastContent(head);
            // A document without readable content gets no parent, so the walk reaches neither it
            // nor, through it, its own responses.
            if (body.empty() || !KbdRead(body, content, readErr)) continue;
            const KbdField* ref = KbdFindField(content, "$Ref");
            if (!ref || ref->values.empty() || !ref->values.front().is_string()) continue;
            const std::string parent = LowerAscii(ref->values.front().get<std::string>());
            if (!parent.empty() && parent != document) parentOf[document] = parent;
        }
        // Stays empty if the given document is not in the trash; every text compares as not less
        // than it, so no response is then filtered out.
        std::string reference;
        if (sameTimeOrLater) {
            auto it = changedAt.find(documentUuid);
            if (it != changedAt.end()) reference = it->second;
        }
        std::vector<std::string> result;
        for (const std::string& response : Below(parentOf, documentUuid)) {
            // The times are compared as text. Each response has an entry in changedAt, because
            // parentOf takes its children only from the trashed documents.
            if (!sameTimeOrLater || changedAt[response] >= reference) result.push_back(response);
        }
        return result;
    } catch (const std::exception&) {
        return {};
    }
}
