// What a knowledge base must satisfy whatever happened to the process that
// wrote it (killed, an I/O error, a broken connection): SQLite's own checks,
// every logged record stored and verifying, every revision logged after its
// parents, blobs named by their content, and the derived heads and list rows
// in step with the revision graph. Header-only: every test folder that uses
// it links the store.
#pragma once

#include "core/sha256.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// One line per problem found; empty when the knowledge base is sound.
inline std::vector<std::string> KbConsistencyProblems(KnowledgeBase& kb) {
    std::vector<std::string> problems;
    auto rows = [&](const std::string& sql, int columns) {
        std::vector<std::vector<std::string>> out;
        Stmt s(TestDb(kb), sql);
        while (s.step()) {
            std::vector<std::string> row;
            for (int i = 0; i < columns; ++i) row.push_back(s.text(i));
            out.push_back(row);
        }
        return out;
    };
    try {
        auto integrity = rows("PRAGMA integrity_check", 1);
        if (integrity.size() != 1 || integrity[0][0] != "ok")
            for (const auto& row : integrity) problems.push_back("integrity_check: " + row[0]);
        for (const auto& row : rows("PRAGMA foreign_key_check", 3))
            problems.push_back("foreign key: " + row[0] + " rowid " + row[1] + " -> " + row[2]);

        std::vector<KbLogEntry> log;
        std::string err;
        if (!kb.logEntries(0, log, err)) problems.push_back("log unreadable: " + err);
        std::map<std::string, int64_t> seqOf;
        for (const KbLogEntry& e : log) {
            const std::string id = e.kind + ":" + e.recordUuid;
            seqOf[id] = e.seq;
            if (!kb.hasRecord(e.kind, e.recordUuid)) {
                problems.push_back("logged, not stored: " + id);
                continue;
            }
            const KbSignatureInfo info = kb.verifyRecord(e.kind, e.recordUuid);
            if (info.state != KbSignatureInfo::Valid)
                problems.push_back("does not verify: " + id + " (" + info.text() + ")");
        }
        for (const auto& edge : rows("SELECT revision_uuid, parent_uuid FROM revision_parents", 2)) {
            auto child = seqOf.find("rev:" + edge[0]);
            auto parent = seqOf.find("rev:" + edge[1]);
            if (child != seqOf.end() && parent != seqOf.end() && parent->second > child->second)
                problems.push_back("logged before its parent: rev:" + edge[0]);
        }

        {
            Stmt s(TestDb(kb), "SELECT blob_id, data FROM blobs");
            while (s.step())
                if (s.text(0) != "sha256:" + Sha256::hex(s.blob(1)))
                    problems.push_back("blob bytes differ from its id: " + s.text(0));
        }

        // A head is a revision with content (or a tombstone) that no other
        // revision of its document names as parent; the newest head is the
        // list row's revision, two or more make a conflict.
        std::map<std::string, std::set<std::string>> heads;
        std::map<std::string, std::tuple<std::string, std::string, bool>> newest;  // created_at, uuid, tombstone
        for (const auto& r :
             rows("SELECT r.document_uuid, r.revision_uuid, r.created_at, r.deleted FROM revisions r"
                  " WHERE (r.body IS NOT NULL OR r.deleted <> 0) AND NOT EXISTS (SELECT 1 FROM revision_parents p"
                  " JOIN revisions c ON c.revision_uuid = p.revision_uuid"
                  " WHERE p.parent_uuid = r.revision_uuid AND c.document_uuid = r.document_uuid)",
                  4)) {
            heads[r[0]].insert(r[1]);
            auto candidate = std::make_tuple(r[2], r[1], r[3] != "0");
            auto it = newest.find(r[0]);
            if (it == newest.end() || std::tie(std::get<0>(candidate), std::get<1>(candidate)) >
                                          std::tie(std::get<0>(it->second), std::get<1>(it->second)))
                newest[r[0]] = candidate;
        }
        std::map<std::string, std::set<std::string>> stored;
        for (const auto& r : rows("SELECT document_uuid, revision_uuid FROM heads", 2)) stored[r[0]].insert(r[1]);
        if (stored != heads) problems.push_back("heads table differs from the revision graph");
        std::set<std::string> listed;
        for (const auto& d : rows("SELECT document_uuid, revision_uuid, deleted, conflict FROM documents", 4)) {
            listed.insert(d[0]);
            auto it = newest.find(d[0]);
            if (it == newest.end()) {
                problems.push_back("list row without heads: " + d[0]);
                continue;
            }
            if (d[1] != std::get<1>(it->second)) problems.push_back("list row not at the newest head: " + d[0]);
            if ((d[2] != "0") != std::get<2>(it->second))
                problems.push_back("trash flag differs from the newest head: " + d[0]);
            if ((d[3] != "0") != (heads[d[0]].size() > 1))
                problems.push_back("conflict flag differs from the heads: " + d[0]);
        }
        for (const auto& entry : heads)
            if (!listed.count(entry.first)) problems.push_back("document without list row: " + entry.first);
    } catch (const std::exception& e) {
        problems.push_back(std::string("check failed: ") + e.what());
    }
    return problems;
}

// Every logged record as kind ":" uuid, in log order.
inline std::vector<std::string> KbLoggedIds(KnowledgeBase& kb) {
    std::vector<std::string> out;
    for (const KbLogEntry& e : kb.logEntries(0)) out.push_back(e.kind + ":" + e.recordUuid);
    return out;
}
