// I/O errors while the whole-file encryption changes: encrypting,
// decrypting and re-keying for another identity replace the file by a
// re-keyed copy, and each failure point leaves the old file (the operation
// then succeeds when run again) or the new one, never a file no key opens.
#include "store/stmt.h"
#include "tests/store/kb_faults_fixture.h"

namespace {

TEST_F(KbIoFaults, EncryptionChangesAreWholeOrAbsent) {
    auto withDocuments = [](KnowledgeBase& kb) {
        std::string err, imageId;
        ASSERT_TRUE(kb.addBlob(PngBytes("bild"), imageId, err)) << err;
        for (int i = 0; i < 4; ++i) {
            KbdDocument document = TextDocument("D" + std::to_string(i), std::string(2000, static_cast<char>('k' + i)));
            AddImage(document, imageId);
            std::string uuid;
            ASSERT_TRUE(kb.createDocument(document, uuid, err)) << err;
        }
    };
    auto encrypted = [this] { return CreateKb(base(), anna, "Wissen", true); };
    const std::vector<Mode> modes = {kOneError, kDiskFull};
    runCase(
        "encrypt", withDocuments, [](KnowledgeBase& kb, std::string& err) { return kb.setEncrypted(true, err); },
        nullptr, modes, kKeyedPoints);
    runCase(
        "decrypt", withDocuments, [](KnowledgeBase& kb, std::string& err) { return kb.setEncrypted(false, err); },
        encrypted, modes, kKeyedPoints);
    runCase(
        "re-key for another identity", withDocuments,
        [this](KnowledgeBase& kb, std::string& err) { return kb.rekey(bert, err); }, encrypted, modes, kKeyedPoints);
}

}  // namespace
