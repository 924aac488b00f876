// The text of an import manifest as the import reads it: from its file, a
// piece at a time, so that a manifest of a few hundred megabytes never lies
// in memory whole; found by a scan that builds nothing, checked whole as the
// JSON reader would, and read value by value.
#pragma once

#include "core/thread.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

using ManifestJson = nlohmann::ordered_json;

// The manifest's file, open for the whole import: every piece comes from the
// same file, whatever happens to its name meanwhile. Its size is taken when
// it is opened. Any thread may read pieces at once.
class ManifestText {
public:
    // Throws "Manifest nicht lesbar: " + path, "Manifest ist keine Datei
    // (Ordner, Gerät oder Pipe): " + path, or "Manifest zu groß (höchstens
    // 1 GiB): " + path.
    explicit ManifestText(const std::string& path);
    ~ManifestText();
    ManifestText(const ManifestText&) = delete;
    ManifestText& operator=(const ManifestText&) = delete;

    size_t size() const { return size_; }
    // The bytes from begin to end (cut at the size). Throws "Manifest nicht
    // lesbar: " + path when the file gives fewer.
    std::string read(size_t begin, size_t end) const;

private:
    std::string path_;
    int fd_ = -1;
    size_t size_ = 0;
};

// A forward scan of the text through a buffer; looking back is cheap only
// within the buffer. Scans of values and strings as ManifestValueEnd and
// JsonStringEnd make them of a text in memory.
class ManifestCursor {
public:
    explicit ManifestCursor(const ManifestText& text);
    ManifestCursor(const ManifestCursor&) = delete;
    ManifestCursor& operator=(const ManifestCursor&) = delete;

    // What the scan holds of the text at a time.
    static constexpr size_t kBufferBytes = 1 << 20;

    size_t size() const { return text_.size(); }
    // The byte at i, -1 at or past the end.
    int at(size_t i) {
        if (i - base_ < length_) return static_cast<unsigned char>(buffer_[i - base_]);
        return fill(i);
    }
    // Where the string whose text starts at `from` (just after its opening
    // quote) ends: the index of its closing quote, one not escaped by a
    // backslash; size() when the string is not closed.
    size_t stringEnd(size_t from);
    size_t skipSpace(size_t i);
    // Where the value that starts at i ends. The text may be cut anywhere:
    // nothing past its end is read.
    size_t valueEnd(size_t i);
    // The nesting depth of the text from i on, as JsonTextDepth counts it;
    // stops counting once past limit.
    int depth(size_t i, int limit);

private:
    int fill(size_t i);

    const ManifestText& text_;
    std::vector<char> buffer_;
    size_t base_ = 0;    // the text's index of buffer_[0]
    size_t length_ = 0;  // bytes held
};

// A piece of the manifest's text: one value, found without building it.
struct ManifestSpan {
    size_t begin = 0, end = 0;
    bool found = false;
};

// The value of a piece, built. Throws the JSON library's errors, and the
// depth limit's message for a piece deeper than the reader allows (the whole
// text was checked, but the file may have changed since).
ManifestJson ManifestParse(const ManifestText& text, const ManifestSpan& span);

// The members of the top-level object that the import reads; a member given
// twice counts with its last value, as when the whole text is read.
struct ManifestMembers {
    bool isObject = false;
    ManifestSpan format, version, name, blobs, folders, documents;
};
ManifestMembers ManifestFindMembers(const ManifestText& text);

// The elements of the array at a span, a run of them at a time, each found
// without building it; a value that is no array fails as the library does
// for the whole.
class ManifestElements {
public:
    ManifestElements(const ManifestText& text, const ManifestSpan& span);
    // Up to `count` more elements; none at the end.
    std::vector<ManifestSpan> next(size_t count);

private:
    ManifestCursor cursor_;
    const ManifestSpan span_;
    size_t at_ = 0;
};

// The whole text checked as the JSON reader would, on a thread of its own
// while the import begins: the import reads only pieces of the text, each no
// deeper than the reader allows (checked here first, before any piece is
// read). The import is placed only after the check passed, and a text the
// check refuses fails with the reader's message whatever failed first.
class ManifestCheck {
public:
    // Throws the depth limit's message at once.
    explicit ManifestCheck(const ManifestText& text);
    ~ManifestCheck();
    ManifestCheck(const ManifestCheck&) = delete;
    ManifestCheck& operator=(const ManifestCheck&) = delete;

    // Waits for the check; throws what it found.
    void wait();

private:
    std::exception_ptr failure_;
    CoreThread thread_;
};
