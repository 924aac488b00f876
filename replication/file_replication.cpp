// Two-way replication with another file of the same database, with every
// file partner, and the one-line report users see.
#include "replication/replicator.h"

#include "core/files.h"
#include "core/kb_now.h"
#include "store/knowledge_base.h"

#include <filesystem>
#include <system_error>

namespace {

// Asks the file system first, which also recognises one file behind two names such as a link. If
// that fails or says no, the absolute paths are compared as text after normalising, so "/a/./kb"
// and "/a/x/../kb" still match. A path that cannot be made absolute counts as different.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
    std::error_code ea, eb;
    std::filesystem::path pa = std::filesystem::absolute(a, ea).lexically_normal();
    std::filesystem::path pb = std::filesystem::absolute(b, eb).lexically_normal();
    return !ea && !eb && pa == pb;
}

// A refusal before the pulls is noted in every partner record of this file
// that has this path; no partner record is created and the other file is not
// touched.
ReplicationReport Refuse(KnowledgeBase& kb, ReplicationReport& report, const std::string& text) {
    report.ok = false;
    report.error = text;
    std::string now = KbNow();
    for (KbPartner partner : kb.partners()) {
        if (partner.path != report.partner) continue;
        partner.lastRun = now;
        // A partner record carries either a result or an error: the text of an earlier successful
        // run must not stand beside this refusal.
        partner.lastResult.clear();
        partner.lastError = text;
        std::string ignored;
        // A record that cannot be saved does not change the outcome; the caller still gets the
        // refusal in the report.
        kb.savePartner(partner, ignored);
    }
    return report;
}

}  // namespace

// Received and sent are shown even when zero, the other counts only when they are not: 3 received,
// 1 sent and 1 conflict give "name: 3 empfangen, 1 gesendet, 1 Konflikt".
std::string ReplicationReport::summary() const {
    if (!ok) return name + ": " + error;
    std::string text = name + ": " + std::to_string(received) + " empfangen, " + std::to_string(sent) + " gesendet";
    if (rejected != 0) text += ", " + std::to_string(rejected) + " abgelehnt";
    if (discarded != 0) text += ", " + std::to_string(discarded) + " verworfen (endgültig gelöscht)";
    if (conflicts != 0) text += ", " + std::to_string(conflicts) + (conflicts == 1 ? " Konflikt" : " Konflikte");
    if (full) text += " (vollständiger Abgleich)";
    if (copyDetected) text += " (Kopie erkannt, neue Replik-Id)";
    return text;
}

ReplicationReport Replicator::replicateWith(KnowledgeBase& kb, const std::string& otherPath,
                                            const ReplicationOptions& options) {
    ReplicationReport report;
    report.partner = otherPath;
    report.name = KbPathStem(otherPath);

    if (kb.identity.identity.empty() || kb.identity.private_key.empty())
        return Refuse(kb, report, "Nur lesbar: ohne entsperrte ID keine Replikation");
    if (!Utf8FileExists(otherPath)) return Refuse(kb, report, "Datei nicht gefunden: " + otherPath);
    std::string err;
    if (!kb.announceIdentity(err)) return Refuse(kb, report, err);
    // Must come before the comparison of replica ids below: a file opened against itself has equal
    // ids and would pass for a byte copy.
    if (SameFile(kb.path, otherPath)) return Refuse(kb, report, "Das ist dieselbe Datei");
    std::unique_ptr<KnowledgeBase> other = KnowledgeBase::open(otherPath, kb.identity, err);
    if (!other) return Refuse(kb, report, err);
    if (!other->name.empty()) report.name = other->name;
    if (other->databaseUuid != kb.databaseUuid)
        return Refuse(kb, report,
                      "Andere Datenbank (Datenbank-Id " + other->databaseUuid + "), keine Replik von dieser");
    // A byte copy carries the same replica UUID; one of the two must take a
    // new one or each would take the other's records for its own.
    if (other->replicaUuid == kb.replicaUuid) {
        // Done before the pulls and before the other file's partner record is looked up by this
        // replica's id.
        if (!kb.renewReplicaUuid(err)) return Refuse(kb, report, err);
        report.copyDetected = true;
    }
    // Taken before the pulls and used for both partner records, so the two files show the same
    // time for one run.
    std::string now = KbNow();

    KbImportStats here, there;
    bool fullHere = false, fullThere = false;
    std::string pullError;
    bool ok;
    {
        // The block ends the source, and with it its thread reading ahead in the other file,
        // before the second pull writes to that file.
        FileSource fromOther(*other);
        ok = pull(kb, fromOther, options, here, fullHere, pullError);
    }
    if (ok) {
        FileSource fromThis(kb);
        ok = pull(*other, fromThis, options, there, fullThere, pullError);
    }
    report.ok = ok;
    report.error = ok ? std::string() : pullError;
    report.received = here.received;
    // What this file sent is what the other one counted as received in its own pull.
    report.sent = there.received;
    report.rejected = here.rejected + there.rejected;
    report.discarded = here.discarded + there.discarded;
    report.rejections = here.rejections;
    report.rejections.insert(report.rejections.end(), there.rejections.begin(), there.rejections.end());
    report.conflicts = kb.conflictCount();
    report.full = fullHere || fullThere;

    // summary() reads the fields set above, so it can only be called once they are all filled in.
    std::string result = ok ? report.summary() : std::string();
    std::string error = ok ? std::string() : report.error;
    std::string ignored;
    KbPartner mine;
    // Looked up by replica id, not by path: a known replica reached under a new path keeps its
    // record and gets the new path.
    if (!kb.partner(other->replicaUuid, mine)) mine.replicaUuid = other->replicaUuid;
    mine.path = otherPath;
    mine.name = report.name;
    mine.lastRun = now;
    mine.lastResult = result;
    mine.lastError = error;
    kb.savePartner(mine, ignored);

    // The other file gets the matching record about this one, also when a pull failed.
    KbPartner theirs;
    if (!other->partner(kb.replicaUuid, theirs)) theirs.replicaUuid = kb.replicaUuid;
    theirs.path = kb.path;
    theirs.name = kb.name.empty() ? KbPathStem(kb.path) : kb.name;
    theirs.lastRun = now;
    theirs.lastResult = result;
    theirs.lastError = error;
    other->savePartner(theirs, ignored);
    return report;
}

std::vector<ReplicationReport> Replicator::replicateAll(KnowledgeBase& kb, const ReplicationOptions& options) {
    std::vector<ReplicationReport> reports;
    for (const KbPartner& partner : kb.partners()) {
        // The prefix is exactly 8 characters long; a shorter path simply compares unequal. Such
        // partners are not files and get no report here.
        if (partner.path.compare(0, 8, "tavri://") == 0) continue;
        // A refused or failed partner does not end the loop; its report is added like the others.
        reports.push_back(replicateWith(kb, partner.path, options));
    }
    return reports;
}
