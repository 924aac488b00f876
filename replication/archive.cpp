// Archiving documents into the archive knowledge base: the plan, the copies
// with their images, attachments and folders, and the removal from the source.
#include "replication/archive.h"

#include "core/catch_reason.h"
#include "core/kb_now.h"
#include "core/sha256.h"
#include "core/uuid.h"
#include "kbd/fields.h"
#include "kbd/kbd.h"
#include "replication/kb_directory.h"
#include "store/knowledge_base.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

const char kArchivedAuthor[] = "$ArchivedAuthor";
const char kArchivedChanged[] = "$ArchivedChanged";
const char kArchived[] = "$Archived";

using FolderMap = std::map<std::string, KbFolder>;

// Folder names from the top level down to the folder; empty for a folder
// that is not in the map. A damaged parent chain that loops ends at the loop.
std::vector<std::string> KbFolderChain(const FolderMap& folders, const std::string& folder) {
    std::vector<std::string> names;
    std::set<std::string> visited;
    auto it = folders.find(folder);
    while (it != folders.end() && visited.insert(it->first).second) {
        names.push_back(it->second.name);
        it = folders.find(it->second.parent);
    }
    std::reverse(names.begin(), names.end());
    return names;
}

void KbArchiveSetField(KbdDocument& document, const std::string& name, const std::string& type,
                       const std::string& value) {
    for (KbdField& field : document.fields) {
        if (field.name != name) continue;
        field.type = type;
        field.values = {nlohmann::json(value)};
        return;
    }
    KbdField field;
    field.name = name;
    field.type = type;
    field.values = {nlohmann::json(value)};
    document.fields.push_back(std::move(field));
}

// The content by which a source document and its archived copy are compared:
// the copy has the archive's own fields added and, when encrypted, only the
// archiving identity as recipient.
std::string ComparableContent(KbdDocument document) {
    std::erase_if(document.fields, [](const KbdField& field) {
        return field.name == kArchivedAuthor || field.name == kArchivedChanged || field.name == kArchived;
    });
    document.recipients.clear();
    return KbdWrite(document);
}

void Check(bool ok, const std::string& err) {
    if (!ok) throw std::runtime_error(err);
}

// The archive's folders by parent and name, read once: of folders with the
// same parent and the same name the last in the list's order. Only this run
// adds folders meanwhile, and only where none matched, so it stays what
// listing the folders anew would give.
using ArchiveFolders = std::map<std::pair<std::string, std::string>, std::string>;

ArchiveFolders ReadArchiveFolders(KnowledgeBase& archive) {
    ArchiveFolders out;
    for (const KbFolder& folder : archive.folders()) out[{folder.parent, folder.name}] = folder.uuid;
    return out;
}

// Files the document into the archive folder with the same chain of names,
// creating the folders that are missing.
void FileInArchive(KnowledgeBase& archive, ArchiveFolders& archiveFolders, const std::vector<std::string>& chain,
                   const std::string& document) {
    std::string current;
    for (const std::string& name : chain) {
        auto known = archiveFolders.find({current, name});
        std::string found = known != archiveFolders.end() ? known->second : std::string();
        if (found.empty()) {
            std::string err;
            Check(archive.createFolder(name, current, found, err), err);
            archiveFolders[{current, name}] = found;
        }
        current = found;
    }
    std::string err;
    Check(archive.addToFolder(current, document, err), err);
}

bool ArchiveOrThrow(KnowledgeBase& source, const std::string& directory, const KbArchivePlan& plan,
                    KbArchiveReport& report, std::unique_ptr<KnowledgeBase>& archive) {
    std::string err;
    if (plan.documents.empty()) throw std::runtime_error("Nichts zu archivieren");
    if (source.identity.identity.empty() || source.identity.private_key.empty())
        throw std::runtime_error("Nur lesbar: zum Archivieren die ID entsperren");
    std::string archiveUuid = KbArchiveUuid(source.databaseUuid);
    report.name = KbArchiveName(source.name.empty() ? "Datenbank" : source.name);

    for (const KnowledgeBase::Probe& probe : KbListDirectory(directory).all)
        if (probe.databaseUuid == archiveUuid) report.path = probe.path;
    if (!report.path.empty()) {
        archive = KnowledgeBase::open(report.path, source.identity, err);
        if (!archive) throw std::runtime_error(err);
    } else {
        report.path = NetReplicaPath(directory, report.name);
        archive = KnowledgeBase::create(report.path, report.name, source.identity, err, archiveUuid, source.encrypted);
        if (!archive) throw std::runtime_error(err);
        report.created = true;
        if (source.netReplication()) Check(archive->setNetReplication(true, err), err);
    }
    if (archive->identity.identity.empty() || archive->identity.private_key.empty())
        throw std::runtime_error("Archiv nur lesbar: " + report.path);

    FolderMap folders;
    for (const KbFolder& folder : source.folders()) folders[folder.uuid] = folder;
    std::string now = KbNow();

    // First look at every planned document and what the archive holds of it,
    // before anything is written: a document moves only with its whole
    // family (it and its responses), so one member that must stay keeps the
    // others here too.
    struct Planned {
        std::string uuid;
        KbdDocument document;
        KbDocumentInfo info;
        std::string title;
        bool inArchive = false;  // the archive holds a live, readable copy
        bool same = false;       // ... with the source's content
        std::string archivedRevision;
        std::string stays;  // why the document cannot move
    };
    std::vector<Planned> planned;
    for (const std::string& uuid : plan.documents) {
        Planned p;
        p.uuid = uuid;
        Check(source.loadDocument(uuid, p.document, p.info, err), err);
        p.title = p.document.title.empty() ? uuid : p.document.title;
        if (archive->isPurged(uuid)) throw std::runtime_error("Im Archiv endgültig gelöscht: " + p.document.title);
        KbdDocument archived;
        KbDocumentInfo archivedInfo;
        std::string missing;
        if (archive->loadDocument(uuid, archived, archivedInfo, missing)) {
            // A copy in the archive's trash or one this identity cannot read
            // must not be taken for the document: the purge below would lose
            // the source's revisions. An older copy is brought up to date.
            if (archivedInfo.deleted)
                p.stays = "im Archiv im Papierkorb, bleibt hier";
            else if (archived.locked)
                p.stays = "im Archiv nicht lesbar, bleibt hier";
            p.inArchive = true;
            p.same = ComparableContent(archived) == ComparableContent(p.document);
            p.archivedRevision = archivedInfo.revision;
        }
        planned.push_back(std::move(p));
    }

    // The family of a planned document is named by its topmost planned ancestor.
    const std::map<std::string, std::string> parents = source.responseParents();
    const std::set<std::string> plannedSet(plan.documents.begin(), plan.documents.end());
    auto familyOf = [&](const std::string& uuid) {
        std::string top = uuid;
        std::set<std::string> seen{uuid};
        for (auto it = parents.find(uuid);
             it != parents.end() && plannedSet.count(it->second) && seen.insert(it->second).second;
             it = parents.find(it->second))
            top = it->second;
        return top;
    };
    std::map<std::string, std::string> familyStays;  // family -> title of the first member that must stay
    for (const Planned& p : planned) {
        if (!p.stays.empty()) familyStays.emplace(familyOf(p.uuid), p.title);
    }

    std::vector<std::string> moved;
    std::vector<std::string> keptBack;
    ArchiveFolders archiveFolders = ReadArchiveFolders(*archive);
    bool sealedBlobs = false;
    int responses = 0;
    for (const Planned& p : planned) {
        const std::string& uuid = p.uuid;
        const KbdDocument& document = p.document;
        auto stays = familyStays.find(familyOf(uuid));
        if (stays != familyStays.end()) {
            keptBack.push_back(p.title + ": " + (p.stays.empty() ? "bleibt mit " + stays->second + " hier" : p.stays));
            continue;
        }
        if (!p.same) {
            bool encrypted = !document.recipients.empty();
            for (const std::string& blobId : KbdBlobIds(document)) {
                std::string bytes, stored;
                Check(source.readBlob(blobId, bytes, err), err);
                Check(archive->addBlob(bytes, stored, err), err);
                if (stored != blobId) throw std::runtime_error("Bild oder Anhang verändert: " + blobId);
                if (encrypted) sealedBlobs = true;
            }
            KbdDocument copy = document;
            KbArchiveSetField(copy, kArchivedAuthor, "text", p.info.author);
            KbArchiveSetField(copy, kArchivedChanged, "datetime", p.info.changed);
            KbArchiveSetField(copy, kArchived, "datetime", now);
            if (encrypted) copy.recipients = {source.identity.identity};
            if (p.inArchive) {
                // An earlier run copied an older state: the newer one follows
                // as a new revision, so the archive keeps both.
                std::string revision;
                Check(archive->saveDocument(p.archivedRevision, copy, revision, err), err);
            } else {
                std::string createdAt = source.documentCreatedAt(uuid);
                if (createdAt.empty()) createdAt = p.info.changed;
                Check(archive->importDocument(uuid, copy, createdAt, err), err);
            }
            for (const std::string& folder : source.foldersOf(uuid)) {
                std::vector<std::string> chain = KbFolderChain(folders, folder);
                if (chain.empty()) throw std::runtime_error("Ordner nicht gefunden: " + folder);
                FileInArchive(*archive, archiveFolders, chain, uuid);
            }
        }
        moved.push_back(uuid);
        if (KbdFindField(document, "$Ref")) ++responses;
    }

    // The plain copies of sealed images and attachments must not stay in the file.
    if (sealedBlobs) {
        KbCleanupResult cleaned;
        Check(archive->cleanup({}, cleaned, err), err);
    }
    archive.reset();

    for (const std::string& uuid : moved) {
        KbdDocument document;
        KbDocumentInfo info;
        Check(source.loadDocument(uuid, document, info, err), err);
        if (!info.deleted) Check(source.deleteDocument(info.revision, err), err);
    }
    if (!moved.empty()) {
        int purged = 0;
        Check(source.purgeDocuments(moved, purged, err), err);
    }
    report.archived = static_cast<int>(moved.size());
    report.responses = responses;
    report.refused.insert(report.refused.end(), plan.refused.begin(), plan.refused.end());
    report.refused.insert(report.refused.end(), keptBack.begin(), keptBack.end());
    return true;
}

}  // namespace

std::string KbArchiveName(const std::string& name) { return name + " \u2013 Archiv"; }

std::string KbArchiveUuid(const std::string& databaseUuid) {
    std::string hex = Sha256::hex("tavri-archive:" + databaseUuid);
    Uuid uuid{};
    for (int i = 0; i < 16; ++i) uuid.bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid.toString();
}

KbArchivePlan KbArchivePlanFor(KnowledgeBase& source, const std::vector<std::string>& selected) {
    KbArchivePlan plan;
    std::map<std::string, std::string> parents = source.responseParents();
    std::set<std::string> selectedSet(selected.begin(), selected.end());
    std::set<std::string> handled;
    for (const std::string& uuid : selected) {
        // A document whose ancestor is selected too moves with that ancestor.
        bool underSelected = false;
        std::set<std::string> seen{uuid};
        for (auto it = parents.find(uuid); it != parents.end(); it = parents.find(it->second)) {
            if (!seen.insert(it->second).second) break;
            if (selectedSet.count(it->second)) {
                underSelected = true;
                break;
            }
        }
        if (underSelected || handled.count(uuid)) continue;

        std::vector<std::string> group{uuid};
        for (const std::string& response : source.responsesOf(uuid)) group.push_back(response);
        bool refused = false;
        for (const std::string& member : group) {
            KbdDocument document;
            KbDocumentInfo info;
            std::string err;
            bool loaded = source.loadDocument(member, document, info, err);
            if (!loaded || info.deleted) {
                std::string title = loaded && !document.title.empty() ? document.title : member;
                plan.refused.push_back(title + ": " + (loaded ? std::string("im Papierkorb") : err));
                refused = true;
            } else if (document.locked) {
                plan.refused.push_back(document.title + ": nicht für diese ID verschlüsselt");
                refused = true;
            } else if (info.conflict) {
                plan.refused.push_back(document.title + ": Konflikt, erst lösen");
                refused = true;
            } else if (!document.recipients.empty() &&
                       !(document.recipients.size() == 1 && document.recipients[0] == source.identity.identity)) {
                ++plan.foreign;
            }
        }
        if (refused) {
            handled.insert(group.begin(), group.end());
            continue;
        }
        for (size_t i = 0; i < group.size(); ++i) {
            if (!handled.insert(group[i]).second) continue;
            plan.documents.push_back(group[i]);
            if (i > 0 || parents.count(group[i])) ++plan.responses;
        }
    }
    return plan;
}

bool KbArchiveDocuments(KnowledgeBase& source, const std::string& folder, const KbArchivePlan& plan,
                        KbArchiveReport& report, std::string& err) {
    report = KbArchiveReport();
    std::unique_ptr<KnowledgeBase> archive;
    // On a failure the archive, when open, closes with its owner.
    return CatchReason(err, [&] { return ArchiveOrThrow(source, folder, plan, report, archive); });
}
