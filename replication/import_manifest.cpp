// The import of a new knowledge base from an import manifest.
#include "replication/import_manifest.h"

#include "replication/kb_build_aside.h"
#include "replication/manifest_text.h"

#include "core/catch_reason.h"
#include "core/files.h"
#include "core/json.h"
#include "core/uuid.h"
#include "kbd/kbd.h"
#include "replication/replicator.h"
#include "store/kb_bulk_write.h"
#include "store/kb_import_checks.h"
#include "store/kb_workers.h"
#include "store/knowledge_base.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

using Json = ManifestJson;

namespace {

// A folder a path needs that is not made yet: its uuid is chosen when the
// path is first met, the folder made when the first document is filed there.
using NewFolder = KbNewFolder;

// The JSON library iterates a single value as if it were an array of one;
// lists of the manifest must really be arrays (the library's error otherwise).
const Json::array_t& ArrayOf(const Json& value) { return value.get_ref<const Json::array_t&>(); }

// The folder of each path element met so far, keyed by its parent's uuid,
// byte 0x1F and its name as the manifest gives it: one path element is one
// look-up however deep the path. Only the import's own folders are here: the
// knowledge base is new. The paths are resolved in the manifest's order, by
// one thread at a time (the reader of each run in turn).
class FolderPaths {
public:
    // The folder a path names (empty for an empty path); the folders it
    // needs that are not made yet go to `toMake`, in order from the top.
    std::string resolve(const Json& names, std::vector<NewFolder>& toMake) {
        std::string parent;
        std::string key;
        for (const std::string& name : names.get<std::vector<std::string>>()) {
            key = parent;
            key += '\x1f';
            key += name;
            auto [found, added] = folders_.try_emplace(key);
            if (added) {
                found->second = Uuid::generate().toString();
                toMake.push_back({found->second, parent, name});
            }
            parent = found->second;
        }
        return parent;
    }

private:
    std::unordered_map<std::string, std::string> folders_;
};

// What the one writer keeps of the import besides the file.
struct ImportContext {
    KbBulkWrite& bulk;
    KbImportResult& result;
};

void MakeFolders(ImportContext& context, const std::vector<NewFolder>& toMake) {
    for (const NewFolder& folder : toMake) {
        try {
            context.bulk.createFolder(folder.name, folder.parent, folder.uuid);
        } catch (const std::exception& e) {
            throw std::runtime_error("Ordner " + folder.name + ": " + e.what());
        }
        ++context.result.folders;
    }
}

// Links between documents of one import are written with an empty
// "database"; they point into the new knowledge base. The depth of the value
// is bounded by the JSON reader's limit, so the recursion is too.
void FixDocumentLinks(Json& value, const std::string& database) {
    if (value.is_object()) {
        auto type = value.find("type");
        auto db = value.find("database");
        if (type != value.end() && *type == "documentlink" && db != value.end() && db->is_string() &&
            db->get_ref<const std::string&>().empty())
            *db = database;
        for (auto& member : value.items()) FixDocumentLinks(member.value(), database);
    } else if (value.is_array()) {
        for (Json& element : value) FixDocumentLinks(element, database);
    }
}

// What the import needs of a document entry besides the document itself,
// or why the entry cannot be read: an entry is read ahead, but its failure
// counts only once the documents before it are in.
struct EntryRest {
    bool hasFolders = false;
    Json folders;
    std::exception_ptr failure;
};

void ReadEntry(const ManifestText& text, const ManifestSpan& span, const std::string& database,
               KnowledgeBase::ImportedDocument& document, EntryRest& rest) {
    try {
        Json entry = ManifestParse(text, span);
        document.uuid = entry.at("uuid").get<std::string>();
        Json& kbd = entry.at("kbd");
        FixDocumentLinks(kbd, database);
        std::string readError;
        if (!KbdRead(JsonDump(kbd), document.document, readError))
            throw std::runtime_error("Dokument " + document.uuid + ": " + readError);
        document.createdAt = entry.at("created_at").get<std::string>();
        if (entry.contains("folders")) {
            rest.hasFolders = true;
            rest.folders = std::move(entry.at("folders"));
        }
    } catch (...) {
        rest.failure = std::current_exception();
    }
}

// Runs each(0) ... each(count - 1) on the pool's threads and this one.
template <class Each>
void ParallelFor(size_t count, Each each) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) each(i);
    };
    // Fewer threads only leave more to this one.
    KbWorkers workers(std::min(KbImportChecks::poolThreads(), count > 1 ? count - 1 : 0), work);
    work();
    workers.wait();
}

// The knowledge base is built aside (kb_build_aside.h) in a folder named
// with this prefix: a killed import leaves no file under the target's name.
constexpr const char* kBuildPrefix = ".tavri-import-";
constexpr int kDocumentsPerCommit = 10000;
// Documents read ahead of the store at a time: bounds the memory they take.
constexpr size_t kDocumentsPerRun = 256;

// Entries read into documents, in the manifest's order, with their folder
// paths resolved: the documents up to the first entry that cannot be read
// (`readable`), or up to and including the first whose paths cannot
// (`folderFailure`); for each document and each of its folders, the
// folders to make before it is filed there; and the records of those
// folders, signed.
struct EntryRun {
    std::vector<KnowledgeBase::ImportedDocument> documents;
    std::vector<EntryRest> rests;
    size_t readable = 0;
    std::vector<std::vector<std::vector<NewFolder>>> toMake;
    std::exception_ptr folderFailure;
    std::vector<KbRecordData> folderRecords;
};

EntryRun ReadRun(const ManifestText& text, const std::vector<ManifestSpan>& entries, const std::string& database) {
    EntryRun run;
    run.documents.resize(entries.size());
    run.rests.resize(entries.size());
    ParallelFor(entries.size(),
                [&](size_t i) { ReadEntry(text, entries[i], database, run.documents[i], run.rests[i]); });
    return run;
}

// Each document's folder paths, resolved before the run goes in so that its
// filings are signed with its revision on all cores; a folder is made when
// the first document is filed there, and a path that cannot be read ends the
// run after that document's earlier filings: the records and the failures
// come as when each document's folders followed it.
void ResolveRun(FolderPaths& paths, EntryRun& run) {
    while (run.readable < run.rests.size() && !run.rests[run.readable].failure) ++run.readable;
    run.toMake.resize(run.readable);
    size_t taken = run.readable;
    for (size_t i = 0; i < run.readable && !run.folderFailure; ++i) {
        if (!run.rests[i].hasFolders) continue;
        try {
            for (const Json& names : ArrayOf(run.rests[i].folders)) {
                std::vector<NewFolder> made;
                std::string folder = paths.resolve(names, made);
                run.documents[i].folders.push_back(std::move(folder));
                run.toMake[i].push_back(std::move(made));
            }
        } catch (...) {
            run.folderFailure = std::current_exception();
            taken = i + 1;
        }
    }
    run.documents.resize(taken);
}

// Reads the next run on a thread of its own while the writer stores the one
// before: finds its entries, reads them on all cores, resolves their folder
// paths and signs the records of the folders they need (after those of
// `signFirst`, the manifest's own list). It drops the run before that one
// first, so that the writer need not. Joined on every way out.
class RunReader {
public:
    RunReader(const ManifestText& text, ManifestElements& elements, const std::string& database, FolderPaths& paths,
              const KnowledgeBase& kb, std::vector<NewFolder> signFirst = {}, EntryRun finished = {})
        : text_(text),
          elements_(elements),
          database_(database),
          paths_(paths),
          kb_(kb),
          signFirst_(std::move(signFirst)),
          finished_(std::move(finished)) {
        reader_.emplace(1, [this] {
            try {
                read();
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
        if (reader_->size() == 0) reader_.reset();
    }
    ~RunReader() { reader_.reset(); }
    RunReader(const RunReader&) = delete;
    RunReader& operator=(const RunReader&) = delete;
    EntryRun take() {
        if (reader_)
            reader_->wait();
        else
            read();  // no thread to be had: read here
        if (failure_) std::rethrow_exception(failure_);
        return std::move(run_);
    }

private:
    void read() {
        finished_ = EntryRun();
        run_ = ReadRun(text_, elements_.next(kDocumentsPerRun), database_);
        ResolveRun(paths_, run_);
        std::vector<NewFolder> all = std::move(signFirst_);
        for (const auto& paths : run_.toMake)
            for (const auto& path : paths) all.insert(all.end(), path.begin(), path.end());
        run_.folderRecords = KbBulkWrite::folderRecords(kb_, all);
    }

    const ManifestText& text_;
    ManifestElements& elements_;
    const std::string& database_;
    FolderPaths& paths_;
    const KnowledgeBase& kb_;
    std::vector<NewFolder> signFirst_;
    EntryRun finished_;
    EntryRun run_;
    std::exception_ptr failure_;
    std::optional<KbWorkers> reader_;
};

void ImportTextOrThrow(const ManifestText& text, ManifestCheck& check, const std::string& manifestPath,
                       const std::string& newPath, const Identity& identity, KbImportResult& result,
                       const std::function<void(const std::string&)>& progress) {
    const ManifestMembers spans = ManifestFindMembers(text);
    if (!spans.isObject) throw std::runtime_error("Kein Import-Manifest (format \"Tavri-Import\", version 1)");
    std::string format = spans.format.found ? ManifestParse(text, spans.format).get<std::string>() : std::string();
    // A fractional version such as 1.5 is no version 1.
    double version = spans.version.found ? ManifestParse(text, spans.version).get<double>() : 0;
    if (format != "Tavri-Import" || version != 1)
        throw std::runtime_error("Kein Import-Manifest (format \"Tavri-Import\", version 1)");

    std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();
    std::string name = spans.name.found ? ManifestParse(text, spans.name).get<std::string>() : KbPathStem(newPath);

    // On every way out the knowledge base closes before its folder goes.
    KbBuildAside build(newPath, kBuildPrefix);
    std::string err;
    std::unique_ptr<KnowledgeBase> kb =
        KnowledgeBase::create(build.buildPath(), name, identity, err, std::string(), false);
    if (!kb) throw std::runtime_error(err);
    // Single commits need not reach the disk: until the rename nothing of
    // this file counts. The finished file is synced as a whole below.
    KbBulkWrite bulk(*kb);
    result.database = kb->databaseUuid;
    ImportContext context{bulk, result};

    // The manifest's own folder paths come first, resolved now, made after
    // the blobs: a path that cannot be read fails after the paths before it
    // are made.
    FolderPaths paths;
    std::vector<std::vector<NewFolder>> listed;
    std::vector<NewFolder> listedAll;
    std::exception_ptr pathFailure;
    if (spans.folders.found) {
        try {
            const Json folders = ManifestParse(text, spans.folders);
            for (const Json& names : ArrayOf(folders)) {
                listed.emplace_back();
                paths.resolve(names, listed.back());
                listedAll.insert(listedAll.end(), listed.back().begin(), listed.back().end());
            }
        } catch (...) {
            pathFailure = std::current_exception();
        }
    }

    // The first documents are read, and the folder records signed, while
    // the blobs are stored.
    std::optional<ManifestElements> elements;
    std::optional<RunReader> first;
    if (spans.documents.found && text.read(spans.documents.begin, spans.documents.begin + 1) == "[") {
        elements.emplace(text, spans.documents);
        first.emplace(text, *elements, result.database, paths, *kb, std::move(listedAll));
    }

    if (spans.blobs.found) {
        const Json blobs = ManifestParse(text, spans.blobs);
        for (const Json& entry : ArrayOf(blobs)) {
            std::string id = entry.at("id").get<std::string>();
            std::filesystem::path path(entry.at("path").get<std::string>());
            std::string file = path.has_root_directory() ? path.string() : (base / path).string();
            std::string stored;
            if (!kb->addBlobFromFile(file, stored, err)) throw std::runtime_error(file + ": " + err);
            if (stored != id) throw std::runtime_error("BLOB passt nicht zu seiner Kennung: " + file);
            ++result.blobs;
            result.bytes += kb->blobSize(id);
            if (progress && result.blobs % 200 == 0) progress(std::to_string(result.blobs) + " Bilder und Anhänge");
        }
    }

    // Folders and documents go in batches, one commit each: every
    // document's own transaction becomes a savepoint of the batch.
    bulk.beginBatches(kDocumentsPerCommit);
    bulk.deferIndexes();
    EntryRun current;
    if (first)
        current = first->take();
    else
        current.folderRecords = KbBulkWrite::folderRecords(*kb, listedAll);
    bulk.prepareFolders(std::move(current.folderRecords));
    for (const std::vector<NewFolder>& path : listed) MakeFolders(context, path);
    if (pathFailure) std::rethrow_exception(pathFailure);

    if (!spans.documents.found) (void)Json(Json::object()).at("documents");  // the library's message
    // The documents are read a run at a time on all cores, the next run
    // while the store writes this one (which it signs on all cores too);
    // what an entry lacks counts only when the import comes to it.
    if (!elements) elements.emplace(text, spans.documents);  // no array: the library's message
    EntryRun previous;
    while (!current.documents.empty() || !current.rests.empty()) {
        RunReader next(text, *elements, result.database, paths, *kb, {}, std::move(previous));
        std::vector<KnowledgeBase::ImportedDocument>& documents = current.documents;
        size_t failed = 0;
        const bool ok = kb->importDocuments(
            documents,
            [&](size_t) {
                ++result.documents;
                bulk.written();
                if (progress && result.documents % 100 == 0) progress(std::to_string(result.documents) + " Dokumente");
            },
            failed, err,
            [&](size_t i, size_t k) {
                MakeFolders(context, current.toMake[i][k]);
                if (documents[i].folders[k].empty())  // an empty path names no folder
                    throw std::runtime_error("Dokument " + documents[i].uuid + " in Ordner: Ordner nicht gefunden");
            });
        if (!ok) {
            const KnowledgeBase::ImportedDocument& refused = documents[failed];
            throw std::runtime_error("Dokument " + refused.uuid + " (" + refused.document.title + "): " + err);
        }
        if (current.folderFailure) std::rethrow_exception(current.folderFailure);
        if (current.readable < current.rests.size()) std::rethrow_exception(current.rests[current.readable].failure);
        previous = std::move(current);
        current = next.take();
        bulk.prepareFolders(std::move(current.folderRecords));
    }

    check.wait();
    // Everything into the file itself, synced, before it gets its name.
    bulk.finish();
    kb.reset();  // closes the database: the import is complete only when closed
    build.place("Die Datenbank gibt es schon (der Import legt immer eine neue an): ");
}

void ImportOrThrow(const std::string& manifestPath, const std::string& newPath, const Identity& identity,
                   KbImportResult& result, const std::function<void(const std::string&)>& progress) {
    // The text is checked whole but never held whole: each document is read
    // from the file, built, imported and dropped in turn.
    const ManifestText text(manifestPath);
    ManifestCheck check(text);
    try {
        ImportTextOrThrow(text, check, manifestPath, newPath, identity, result, progress);
    } catch (...) {
        check.wait();
        throw;
    }
}

}  // namespace

bool KbImportManifest(const std::string& manifestPath, const std::string& newPath, const Identity& identity,
                      KbImportResult& result, std::string& err,
                      const std::function<void(const std::string&)>& progress) {
    result = KbImportResult();
    // Any entry counts, a dangling link too: the import never writes through a name.
    if (Utf8EntryExists(newPath)) {
        err = "Die Datenbank gibt es schon (der Import legt immer eine neue an): " + newPath;
        return false;
    }
    // On a failure the half-made knowledge base goes with its folder; nothing
    // was ever written under the target's name.
    return CatchReason(err, [&] { ImportOrThrow(manifestPath, newPath, identity, result, progress); });
}
