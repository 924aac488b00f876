// Media, file-name and size helpers.
#include "kbd/media.h"

#include "core/text.h"
#include "kbd/fields.h"

#include <charconv>
#include <utility>

namespace {

// Extension to MIME type; looked up in this order, first match wins.
const std::pair<const char*, const char*> kMimeTypes[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ico", "image/vnd.microsoft.icon"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tgz", "application/gzip"},
    {"bz2", "application/x-bzip2"},
    {"xz", "application/x-xz"},
    {"7z", "application/x-7z-compressed"},
    {"tar", "application/x-tar"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"conf", "text/plain"},
    {"cfg", "text/plain"},
    {"ini", "text/plain"},
    {"md", "text/markdown"},
    {"org", "text/plain"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"mht", "message/rfc822"},
    {"mhtml", "message/rfc822"},
    {"xml", "application/xml"},
    {"json", "application/json"},
    {"tex", "application/x-tex"},
    {"sh", "application/x-sh"},
    {"py", "text/x-python"},
    {"c", "text/x-c"},
    {"h", "text/x-c"},
    {"cpp", "text/x-c++"},
    {"hpp", "text/x-c++"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
};

// std::to_chars ignores the locale, so the separator is a point everywhere. The result code needs
// no test: the largest input, the int64_t maximum in MB, comes to 8796093022208.0, far below 64
// characters.
std::string OneDecimal(double v, const char* unit) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr) + unit;
}

// Sets what images and attachments have in common; size, width, height and alt keep their
// defaults, so a caller that knows one of them must set it afterwards. An empty object in extra
// means no unrecognised members.
KbdBlock MediaBlock(int kind, const std::string& blob, const std::string& fileName, const std::string& mime) {
    KbdBlock b;
    b.kind = kind;
    b.blob = blob;
    b.filename = fileName;
    b.mime_type = mime;
    b.extra = nlohmann::json::object();
    return b;
}

}  // namespace

// Both separators count, whichever comes last: "a/b\c.txt" gives "c.txt". A path that ends in a
// separator gives an empty name.
std::string KbBaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string KbMimeType(const std::string& path) {
    // The directory part goes first, so a dot in a folder name is not taken for an extension:
    // "v1.2/readme" has none.
    const std::string base = KbBaseName(path);
    size_t dot = base.rfind('.');
    // A leading dot marks a hidden file, not an extension, so ".png" stays unknown. Only the last
    // dot counts: "a.tar.gz" is looked up as "gz".
    if (dot == std::string::npos || dot == 0) return "application/octet-stream";
    // Lowered like a field key because the table holds lower-case extensions: "Photo.JPG" is found
    // as "jpg". A name ending in a dot gives an empty extension, which matches no entry.
    const std::string ext = KbdFieldKey(base.substr(dot + 1));
    for (const auto& [e, mime] : kMimeTypes)
        if (ext == e) return mime;
    return "application/octet-stream";
}

// A subset of the image types KbMimeType can return: WebP, TIFF and icon files get an image type
// there but are refused here.
bool KbIsDisplayableImage(const std::string& mime) {
    const std::string m = KbdFieldKey(mime);
    return m == "image/png" || m == "image/jpeg" || m == "image/gif" || m == "image/bmp" || m == "image/svg+xml";
}

// Taking the base name first drops the folders, so "dir/a.txt" becomes "a.txt" and no trace of
// "dir" stays in the name.
std::string KbSafeFileName(const std::string& name) {
    const std::string s = FileNameSafe(KbBaseName(name));
    return s.empty() ? "Anhang" : s;
}

std::string KbSizeText(int64_t bytes) {
    if (bytes > 1048575) return OneDecimal(double(bytes) / 1048576.0, " MB");
    if (bytes >= 1024) return OneDecimal(double(bytes) / 1024.0, " KB");
    return std::to_string(bytes) + " Byte";
}

KbdBlock KbImageBlock(const std::string& blob, const std::string& fileName, const std::string& mime) {
    return MediaBlock(KbdBlock::Image, blob, fileName, mime);
}

KbdBlock KbAttachmentBlock(const std::string& blob, const std::string& fileName, const std::string& mime,
                           int64_t size) {
    KbdBlock b = MediaBlock(KbdBlock::Attachment, blob, fileName, mime);
    b.size = size;
    return b;
}
