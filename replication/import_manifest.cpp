// The import of a new knowledge base from an import manifest.
#include "replication/import_manifest.h"

#include "core/catch_reason.h"
#include "core/durable_file.h"
#include "core/files.h"
#include "core/json.h"
#include "kbd/kbd.h"
#include "replication/replicator.h"
#include "store/kb_bulk_write.h"
#include "store/knowledge_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

using Json = nlohmann::ordered_json;

namespace {

// Far more than any converter writes; a bound so that no file (or a file
// that keeps growing) can make the import read without end.
constexpr int64_t kMaxManifestBytes = int64_t(1) << 30;

std::string ReadFileOrThrow(const std::string& path) {
    FILE* f = Utf8Fopen(path, "rb");
    if (!f) {
        if (errno == EINVAL && Utf8EntryExists(path))
            throw std::runtime_error("Manifest ist keine Datei (Ordner, Gerät oder Pipe): " + path);
        throw std::runtime_error("Manifest nicht lesbar: " + path);
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, fclose);
    struct stat st;
    if (fstat(fileno(f), &st) != 0) throw std::runtime_error("Manifest nicht lesbar: " + path);
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("Manifest ist keine Datei (Ordner, Gerät oder Pipe): " + path);
    const std::string tooLarge = "Manifest zu groß (höchstens 1 GiB): " + path;
    if (st.st_size > kMaxManifestBytes) throw std::runtime_error(tooLarge);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (static_cast<int64_t>(bytes.size() + n) > kMaxManifestBytes) throw std::runtime_error(tooLarge);
        bytes.append(buffer, n);
    }
    if (ferror(f)) throw std::runtime_error("Manifest nicht lesbar: " + path);
    return bytes;
}

// Checks the whole text as the JSON reader would, without building it: the
// same messages for a bad text, before anything is created.
class JsonChecker : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }
    std::string error;
};

void CheckJsonOrThrow(const std::string& text) {
    if (JsonTextDepth(text) > kJsonMaxDepth)
        throw std::runtime_error("zu tief verschachtelt (mehr als " + std::to_string(kJsonMaxDepth) + " Ebenen)");
    JsonChecker checker;
    if (!Json::sax_parse(text, &checker) && !checker.error.empty()) throw std::runtime_error(checker.error);
}

// A piece of the manifest's text: one value, found without building it.
struct Span {
    size_t begin = 0, end = 0;
    bool found = false;
};

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(const std::string& t, size_t i) {
    while (i < t.size() && IsJsonSpace(t[i])) ++i;
    return i;
}

// Where the value that starts at i ends. The text is known to be valid JSON.
size_t ValueEnd(const std::string& t, size_t i) {
    if (t[i] == '"') {
        for (++i; i < t.size(); ++i) {
            if (t[i] == '\\')
                ++i;
            else if (t[i] == '"')
                return i + 1;
        }
        return t.size();
    }
    if (t[i] == '{' || t[i] == '[') {
        int depth = 0;
        bool inString = false;
        for (; i < t.size(); ++i) {
            char c = t[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return t.size();
    }
    while (i < t.size() && !IsJsonSpace(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
    return i;
}

Json ParseSpan(const std::string& t, const Span& s) {
    return Json::parse(t.begin() + static_cast<std::ptrdiff_t>(s.begin),
                       t.begin() + static_cast<std::ptrdiff_t>(s.end));
}

// The members of the top-level object that the import reads; a member given
// twice counts with its last value, as when the whole text is read.
struct ManifestSpans {
    bool isObject = false;
    Span format, version, name, blobs, folders, documents;
};

ManifestSpans FindMembers(const std::string& t) {
    ManifestSpans out;
    size_t i = 0;
    if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // the reader skips a byte order mark
    i = SkipSpace(t, i);
    if (i >= t.size() || t[i] != '{') return out;
    out.isObject = true;
    i = SkipSpace(t, i + 1);
    while (i < t.size() && t[i] == '"') {
        size_t keyEnd = ValueEnd(t, i);
        const std::string key = ParseSpan(t, {i, keyEnd, true}).get<std::string>();
        i = SkipSpace(t, keyEnd);
        i = SkipSpace(t, i + 1);  // the colon
        Span value{i, ValueEnd(t, i), true};
        if (key == "format")
            out.format = value;
        else if (key == "version")
            out.version = value;
        else if (key == "name")
            out.name = value;
        else if (key == "blobs")
            out.blobs = value;
        else if (key == "folders")
            out.folders = value;
        else if (key == "documents")
            out.documents = value;
        i = SkipSpace(t, value.end);
        if (i < t.size() && t[i] == ',') i = SkipSpace(t, i + 1);
    }
    return out;
}

// Calls each with every element of the array at s, one element built at a
// time; a value that is no array fails as the library does for the whole.
template <class Each>
void ForEachElement(const std::string& t, const Span& s, Each each) {
    if (t[s.begin] != '[') {
        Json whole = ParseSpan(t, s);
        (void)whole.get_ref<const Json::array_t&>();
        return;
    }
    size_t i = SkipSpace(t, s.begin + 1);
    while (i < s.end && t[i] != ']') {
        Span element{i, ValueEnd(t, i), true};
        each(ParseSpan(t, element));
        i = SkipSpace(t, element.end);
        if (i < s.end && t[i] == ',') i = SkipSpace(t, i + 1);
    }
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

// The knowledge base is built in a folder of its own beside the target,
// named with this prefix, and renamed to the target only when complete: a
// killed import leaves no file under the target's name. The folder is locked
// (flock) while its import runs, so a later import can tell a leftover of a
// dead one from the work of one still running.
constexpr const char* kBuildPrefix = ".tavri-import-";
constexpr int kDocumentsPerCommit = 1000;

class BuildFolder {
public:
    ~BuildFolder() { remove(); }
    void make(const std::string& targetFolder) {
        // Another import into the same folder may take a folder for a
        // leftover in the moment between making and locking it; then again.
        for (int attempt = 0;; ++attempt) {
            std::string pattern =
                (std::filesystem::path(targetFolder) / (std::string(kBuildPrefix) + "XXXXXX")).string();
            if (!mkdtemp(pattern.data()))  // mode 0700: the half-made file stays private
                throw std::runtime_error("Datei nicht angelegt: " + pattern + " (" + std::strerror(errno) + ")");
            path_ = pattern;
            lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (lock_ >= 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0) return;
            const std::string reason = std::strerror(errno);
            remove();
            if (attempt == 4) throw std::runtime_error("Datei nicht angelegt: " + pattern + " (" + reason + ")");
        }
    }
    const std::string& path() const { return path_; }
    void remove() {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
            path_.clear();
        }
        if (lock_ >= 0) ::close(lock_);
        lock_ = -1;
    }

private:
    std::string path_;
    int lock_ = -1;
};

// Build folders of imports that were killed: no process holds their lock.
void RemoveLeftovers(const std::string& targetFolder) {
    DIR* dir = opendir(targetFolder.empty() ? "." : targetFolder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, kBuildPrefix, std::strlen(kBuildPrefix)) == 0) names.push_back(e->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = (std::filesystem::path(targetFolder) / name).string();
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Removed while locked, so no import can take it up meanwhile.
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        ::close(fd);
    }
}

// Puts the finished file under the target's name, never over an entry that
// appeared there meanwhile.
void RenameIntoPlace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // A file system without the exclusive rename: a hard link is exclusive too.
        if (::link(from.c_str(), to.c_str()) == 0) return;
        e = errno;
    }
    if (e == EEXIST)
        throw std::runtime_error("Die Datenbank gibt es schon (der Import legt immer eine neue an): " + to);
    throw std::runtime_error("Datei nicht angelegt: " + to + " (" + std::strerror(e) + ")");
}

void ImportOrThrow(const std::string& manifestPath, const std::string& newPath, const Identity& identity,
                   KbImportResult& result, const std::function<void(const std::string&)>& progress,
                   std::unique_ptr<KnowledgeBase>& kb, BuildFolder& build) {
    // The text is checked whole but never built whole: each document is
    // built, imported and dropped in turn.
    const std::string text = ReadFileOrThrow(manifestPath);
    CheckJsonOrThrow(text);
    const ManifestSpans spans = FindMembers(text);
    if (!spans.isObject) throw std::runtime_error("Kein Import-Manifest (format \"Tavri-Import\", version 1)");
    std::string format = spans.format.found ? ParseSpan(text, spans.format).get<std::string>() : std::string();
    // A fractional version such as 1.5 is no version 1.
    double version = spans.version.found ? ParseSpan(text, spans.version).get<double>() : 0;
    if (format != "Tavri-Import" || version != 1)
        throw std::runtime_error("Kein Import-Manifest (format \"Tavri-Import\", version 1)");

    std::filesystem::path base = std::filesystem::path(manifestPath).parent_path();
    std::string name = spans.name.found ? ParseSpan(text, spans.name).get<std::string>() : KbPathStem(newPath);

    const std::string targetFolder = std::filesystem::path(newPath).parent_path().string();
    RemoveLeftovers(targetFolder);
    build.make(targetFolder);
    const std::string buildPath =
        (std::filesystem::path(build.path()) / std::filesystem::path(newPath).filename()).string();
    std::string err;
    kb = KnowledgeBase::create(buildPath, name, identity, err, std::string(), false);
    if (!kb) throw std::runtime_error(err);
    // Single commits need not reach the disk: until the rename nothing of
    // this file counts. The finished file is synced as a whole below.
    KbBulkWrite bulk(*kb);
    result.database = kb->databaseUuid;
    ImportContext context{*kb, result, {}};

    if (spans.blobs.found) {
        const Json blobs = ParseSpan(text, spans.blobs);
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

    if (spans.folders.found) {
        const Json folders = ParseSpan(text, spans.folders);
        for (const Json& names : ArrayOf(folders)) CreateFolderPath(context, names);
    }

    if (!spans.documents.found) (void)Json(Json::object()).at("documents");  // the library's message
    // Documents go in batches, one commit each: every document's own
    // transaction becomes a savepoint of the batch.
    bulk.beginBatches(kDocumentsPerCommit);
    ForEachElement(text, spans.documents, [&](Json entry) {
        std::string uuid = entry.at("uuid").get<std::string>();
        Json& kbd = entry.at("kbd");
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
        bulk.written();
        if (progress && result.documents % 100 == 0) progress(std::to_string(result.documents) + " Dokumente");
    });

    // Everything into the file itself, synced, before it gets its name.
    bulk.finish();
    kb.reset();  // closes the database: the import is complete only when closed
    {
        int fd = ::open(buildPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("Datei nicht abgeschlossen: " + buildPath);
        }
        ::close(fd);
    }
    if (Utf8FileSize(buildPath + "-wal") > 0) throw std::runtime_error("Datei nicht abgeschlossen: " + buildPath);
    RenameIntoPlace(buildPath, newPath);
    DurableSyncFolderOf(newPath);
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
    std::unique_ptr<KnowledgeBase> kb;
    BuildFolder build;
    if (CatchReason(err, [&] { ImportOrThrow(manifestPath, newPath, identity, result, progress, kb, build); }))
        return true;
    // The half-made knowledge base goes with its folder; nothing was ever
    // written under the target's name.
    kb.reset();
    return false;
}
