// KbImportManifest on any manifest text, into a new file in a scratch folder
// that also holds one small file for blob entries ("bild.png"). The import is
// all or nothing: on failure it gives a reason and leaves no file behind; on
// success the new knowledge base opens and holds one revision per document.
#include "core/files.h"
#include "core/identity.h"
#include "fuzz/fuzz_support.h"
#include "replication/import_manifest.h"
#include "store/knowledge_base.h"

namespace {

struct Setup {
    Identity identity;
    std::string dir;
    Setup() {
        std::string err;
        FuzzRequire(Identity::create("Import", identity, err), "identity: " + err);
        dir = FuzzScratchDir() + "/import";
        FuzzRequire(Utf8CreateDirectories(dir), "scratch folder");
        FuzzWriteFile(dir + "/bild.png", "Inhalt");
    }
};

Setup& Scratch() {
    static Setup setup;
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = Scratch();
    const std::string manifest = s.dir + "/manifest.json";
    const std::string target = s.dir + "/Neu.kb";
    FuzzWriteFile(manifest, FuzzText(data, size));

    KbImportResult result;
    std::string err;
    const bool ok = KbImportManifest(manifest, target, s.identity, result, err, [](const std::string&) {});
    if (!ok) {
        FuzzRequire(!err.empty(), "failed without a reason");
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            FuzzRequire(!Utf8FileExists(target + suffix), std::string("a failed import left ") + target + suffix);
        return 0;
    }
    {
        std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(target, s.identity, err);
        FuzzRequire(kb != nullptr, "the imported knowledge base does not open: " + err);
        FuzzRequire(kb->databaseUuid == result.database, "another database uuid than reported");
        KbStats stats;
        FuzzRequire(kb->stats(stats, err), "no statistics: " + err);
        FuzzRequire(stats.revisions == result.documents, "revisions differ from the documents imported");
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) Utf8Remove(target + suffix);
    return 0;
}
