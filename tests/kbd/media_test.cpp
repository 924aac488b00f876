// File names, MIME types, safe names, size texts and the image and attachment
// blocks.
#include "kbd/media.h"

#include <gtest/gtest.h>

namespace {

// Slash and backslash both separate folders, and the later of the two ends the folder part:
// mix\ed/path\n gives "n". A path that ends in a separator has an empty base name, not the name of
// its last folder.
TEST(KbMedia, BaseNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Daten\\a.txt", "a.txt"}, {"a.txt", "a.txt"}, {"", ""},
        {"/tmp/x/b.png", "b.png"},     {"a/b/", ""},       {"mix\\ed/path\\n", "n"},
    };
    for (const auto& [path, base] : cases) EXPECT_EQ(KbBaseName(path), base) << path;
}

// Only what follows the last dot of the base name counts, whatever its case: archiv.tar.gz is gzip
// because of "gz". A dot in a folder name does not count, so /tmp/x.y/datei has no extension and
// gets the fallback type, as does an extension that only starts like a known one (pngx).
TEST(KbMedia, MimeTypesByLastExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"BILD.PNG", "image/png"},
        {"Foto.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"archiv.tar.gz", "application/gzip"},
        {"x.tgz", "application/gzip"},
        {"notes.org", "text/plain"},
        {"a.H", "text/x-c"},
        {"a.hpp", "text/x-c++"},
        {"t.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"s.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"v.mkv", "video/x-matroska"},
        {"i.ico", "image/vnd.microsoft.icon"},
        {"m.mhtml", "message/rfc822"},
        {"a.7z", "application/x-7z-compressed"},
        {".bashrc", "application/octet-stream"},
        {"Makefile", "application/octet-stream"},
        {"x.", "application/octet-stream"},
        {"/tmp/x.y/datei", "application/octet-stream"},
        {"C:\\x.y\\datei.pdf", "application/pdf"},
        {"a.pngx", "application/octet-stream"},
        {"a.Ä", "application/octet-stream"},
    };
    for (const auto& [name, mime] : cases) EXPECT_EQ(KbMimeType(name), mime) << name;
}

// The type is matched whole, with case ignored. A parameter after it, as in "image/png;
// charset=x", is therefore enough to refuse it.
TEST(KbMedia, DisplayableImages) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"IMAGE/PNG", true},   {"image/jpeg", true},    {"image/gif", true},
        {"image/bmp", true},   {"image/svg+xml", true}, {"image/png; charset=x", false},
        {"image/webp", false}, {"image/tiff", false},   {"image/vnd.microsoft.icon", false},
        {"", false},
    };
    for (const auto& [mime, shown] : cases) EXPECT_EQ(KbIsDisplayableImage(mime), shown) << mime;
}

// The folder part goes first, then each forbidden or control character becomes one underscore, and
// dots and spaces at the end are dropped. If nothing is left, as for "..." or "dir\", the name is
// "Anhang". Bytes of non-ASCII letters stay as they are.
TEST(KbMedia, SafeFileNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Bericht: Q1?.pdf", "Bericht_ Q1_.pdf"},
        {"notes. . ", "notes"},
        {"...", "Anhang"},
        {" . ", "Anhang"},
        {"", "Anhang"},
        {"a/b/c.txt", "c.txt"},
        {"a\tb", "a_b"},
        {"x\x7fy", "x_y"},
        {"<>:\"|?*", "_______"},
        {"Größe äöü.txt", "Größe äöü.txt"},
        {"dir\\", "Anhang"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(KbSafeFileName(name), safe) << name;
}

// The unit is chosen from the byte count before rounding, so 1048575 is still KB and shows as
// 1024.0 KB. MB is the largest unit here: 5368709120 / 1048576 = 5120.0. Negative counts are below
// 1024 and stay plain bytes.
TEST(KbMedia, SizeTexts) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, "0 Byte"},       {1023, "1023 Byte"},       {1024, "1.0 KB"}, {1536, "1.5 KB"},      {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {5368709120, "5120.0 MB"}, {-1, "-1 Byte"},  {-5000, "-5000 Byte"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(KbSizeText(bytes), text) << bytes;
}

TEST(KbMedia, BlocksWriteWithoutUnknownMembers) {
    const std::string blob = "sha256:" + std::string(64, 'c');
    KbdBlock image = KbImageBlock(blob, "a.png", "image/png");
    EXPECT_EQ(image.kind, KbdBlock::Image);
    // An empty object, not null: members unknown to the reader would be kept here, and a block
    // built in code has none.
    EXPECT_TRUE(image.extra.is_object() && image.extra.empty());
    EXPECT_EQ(KbdBlockToJson(image).dump(),
              R"({"blob":")" + blob + R"(","filename":"a.png","mime_type":"image/png","type":"image"})");
    // A size of 0 must still be written; an image block has no size member at all.
    KbdBlock attachment = KbAttachmentBlock(blob, "b.pdf", "application/pdf", 0);
    EXPECT_EQ(
        KbdBlockToJson(attachment).dump(),
        R"({"blob":")" + blob + R"(","filename":"b.pdf","mime_type":"application/pdf","size":0,"type":"attachment"})");
    // Both read back as the kinds they are.
    EXPECT_EQ(KbdBlockFromJson(KbdBlockToJson(attachment)).kind, KbdBlock::Attachment);
}

}  // namespace
