// The import of a new knowledge base from an import manifest.
#include "replication/import_manifest.h"

#include "core/files.h"
#include "core/json.h"
#include "kbd/kbd.h"
#include "replication/replicator.h"
#include "store/knowledge_base.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

std::string ReadFileOrThrow(const std::string& path) {
    FILE* f = Utf8Fopen(path, "rb");
    if (!f) throw std::runtime_error("Manifest nicht lesbar: " + path);
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) throw std::runtime_error("Manifest nicht lesbar: " + path);
    return bytes;
}

struct ImportContext {
    KnowledgeBase& kb;
    KbImportResult& result;
    // Folder key (each name followed by byte 0x1F) to folder uuid. Only the
    // import's own folders are here: the knowledge base is new.
    std::map<std::string, std::string> folders;
};

// The JSON library iterates a single value as if it were an array of one;
// lists of the manifest must really be arrays (the library's error otherwise).
const Json::array_t& ArrayOf(const Json& value) { return value.get_ref<const Json::array_t&>(); }

std::string CreateFolderPath(ImportContext& context, const Json& names) {
    std::string parent;
    std::string key;
    for (const std::string& name : names.get<std::vector<std::string>>()) {
        key += name;
        key += '\x1f';
        auto found = context.folders.find(key);
        if (found != context.folders.end()) {
            parent = found->second;
            continue;
        }
        std::string uuid, err;
        if (!context.kb.createFolder(name, parent, uuid, err)) throw std::runtime_error("Ordner " + name + ": " + err);
        context.folders.emplace(key, uuid);
        ++context.result.folders;
        parent = uuid;
    }
    return parent;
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

void ImportOrThrow(const std::string& manifestPath, const std::string& newPath, const Identity& identity,
                   KbImportResult& result, const std::function<void(const std::string&)>& progress,
                   std::unique_ptr<KnowledgeBase>& kb, bool& created) {
    Json manifest;
    std::string parseError;
    if (!JsonParse(ReadFileOrThrow(manifestPath), manifest, parseError)) throw std::runtime_error(parseError);
    if (!manifest.is_object()) throw std::runtime_error("Kein Import-Manifest (format \"Tavri-Import\", version 1)");
    std::string format = manifest.contains("format") ? manifest.at("format").get<std::string>() : std::string();
    // A fractional version such as 1.5 is no version 1.
    double version = manifest.contains("version") ? manifest.at("version").get<double>() : 0;
    if (format != "Tavri-Import" || version != 1)
        throw std::runtime_error("Kein Import-Manifest (format \"Tavri-Import\", version 1)");

    std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();
    std::string name = manifest.contains("name") ? manifest.at("name").get<std::string>() : KbPathStem(newPath);

    std::string err;
    kb = KnowledgeBase::create(newPath, name, identity, err, std::string(), false);
    if (!kb) throw std::runtime_error(err);  // the store has removed what it wrote
    created = true;
    result.database = kb->databaseUuid;
    ImportContext context{*kb, result, {}};

    if (manifest.contains("blobs")) {
        for (const Json& entry : ArrayOf(manifest.at("blobs"))) {
            std::string id = entry.at("id").get<std::string>();
            std::filesystem::path path(entry.at("path").get<std::string>());
            std::string file = path.has_root_directory() ? path.string() : (base / path).string();
            std::string stored;
            if (!kb->addBlobFromFile(file, stored, err)) throw std::runtime_error(file + ": " + err);
            if (stored != id) throw std::runtime_error("BLOB passt nicht zu seiner Kennung: " + file);
            ++result.blobs;
            result.bytes += kb->blobSize(id);
            if (progress && result.blobs % 200 == 0)
                progress(std::to_string(result.blobs) + " Bilder und Anhänge");
        }
    }

    if (manifest.contains("folders"))
        for (const Json& names : ArrayOf(manifest.at("folders"))) CreateFolderPath(context, names);

    for (const Json& entry : ArrayOf(manifest.at("documents"))) {
        std::string uuid = entry.at("uuid").get<std::string>();
        Json kbd = entry.at("kbd");
        FixDocumentLinks(kbd, result.database);
        KbdDocument document;
        std::string readError;
        if (!KbdRead(JsonDump(kbd), document, readError))
            throw std::runtime_error("Dokument " + uuid + ": " + readError);
        std::string createdAt = entry.at("created_at").get<std::string>();
        if (!kb->importDocument(uuid, document, createdAt, err))
            throw std::runtime_error("Dokument " + uuid + " (" + document.title + "): " + err);
        if (entry.contains("folders")) {
            for (const Json& names : ArrayOf(entry.at("folders"))) {
                std::string folder = CreateFolderPath(context, names);
                if (!kb->addToFolder(folder, uuid, err))
                    throw std::runtime_error("Dokument " + uuid + " in Ordner: " + err);
            }
        }
        ++result.documents;
        if (progress && result.documents % 100 == 0) progress(std::to_string(result.documents) + " Dokumente");
    }
    kb.reset();  // closes the database: the import is complete only when closed
}

}  // namespace

bool KbImportManifest(const std::string& manifestPath, const std::string& newPath, const Identity& identity,
                      KbImportResult& result, std::string& err,
                      const std::function<void(const std::string&)>& progress) {
    result = KbImportResult();
    if (Utf8FileExists(newPath)) {
        err = "Die Datenbank gibt es schon (der Import legt immer eine neue an): " + newPath;
        return false;
    }
    std::unique_ptr<KnowledgeBase> kb;
    bool created = false;
    try {
        ImportOrThrow(manifestPath, newPath, identity, result, progress, kb, created);
        return true;
    } catch (const std::exception& e) {
        err = e.what();
    }
    kb.reset();
    // A half-made knowledge base must not look like a finished one; the
    // journal goes too, or SQLite would roll it into a file of that name
    // later. Only what this import created is removed: before that, whatever
    // appeared at the path is someone else's.
    if (created)
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) Utf8Remove(newPath + suffix);
    return false;
}
