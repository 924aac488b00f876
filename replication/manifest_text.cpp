// The manifest's text read from its file in pieces: the scans that find its
// members and elements, the whole-text check, and the pieces built as JSON.
#include "replication/manifest_text.h"

#include "core/files.h"
#include "core/json.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

// Far more than any converter writes; a bound so that no file can make the
// import read without end.
constexpr int64_t kMaxManifestBytes = int64_t(1) << 30;

std::runtime_error TooDeep() {
    return std::runtime_error("zu tief verschachtelt (mehr als " + std::to_string(kJsonMaxDepth) + " Ebenen)");
}

// Takes an int so that the -1 a cursor gives at the end of the text counts as no space and ends a
// skipping loop.
bool IsJsonSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text's bytes one after the other for the JSON reader's lexer, which
// asks for them one at a time.
class TextIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    // All copies of an iterator share one cursor and its buffer; only the position is their own.
    // The cursor must outlive them.
    TextIterator(ManifestCursor* cursor, size_t at) : cursor_(cursor), at_(at) {}
    char operator*() const { return static_cast<char>(cursor_->at(at_)); }
    TextIterator& operator++() {
        ++at_;
        return *this;
    }
    TextIterator operator++(int) {
        TextIterator before = *this;
        ++at_;
        return before;
    }
    // Positions alone are compared, so the end iterator is simply one standing at the text's size
    // and is never read.
    bool operator==(const TextIterator& other) const { return at_ == other.at_; }
    bool operator!=(const TextIterator& other) const { return at_ != other.at_; }

private:
    ManifestCursor* cursor_;
    size_t at_;
};

// Checks the whole text as the JSON reader would, without building it: the
// same messages for a bad text.
class JsonChecker : public nlohmann::json_sax<ManifestJson> {
public:
    // Every event answers true, which tells the reader to go on, and drops its value; memory use
    // does not grow with the number of values.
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
    // The message is copied because the exception belongs to the reader; false ends the parse at
    // the first error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }
    std::string error;
};

void CheckOrThrow(const ManifestText& text) {
    ManifestCursor cursor(text);
    JsonChecker checker;
    if (!ManifestJson::sax_parse(TextIterator(&cursor, 0), TextIterator(&cursor, text.size()), &checker) &&
        !checker.error.empty())
        throw std::runtime_error(checker.error);
}

}  // namespace

ManifestText::ManifestText(const std::string& path) : path_(path) {
    FILE* f = Utf8Fopen(path, "rb");
    if (!f) {
        if (errno == EINVAL && Utf8EntryExists(path))
            throw std::runtime_error("Manifest ist keine Datei (Ordner, Gerät oder Pipe): " + path);
        throw std::runtime_error("Manifest nicht lesbar: " + path);
    }
    // The file stays open as a descriptor of its own: pieces are read at
    // their offsets, from any thread.
    fd_ = dup(fileno(f));
    // Closes only the stream's own descriptor; the duplicate in fd_ stays open.
    fclose(f);
    if (fd_ < 0) throw std::runtime_error("Manifest nicht lesbar: " + path);
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        // Closed by hand here and in the checks below: the destructor does not run for an object
        // whose constructor throws.
        close(fd_);
        throw std::runtime_error("Manifest nicht lesbar: " + path);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd_);
        throw std::runtime_error("Manifest ist keine Datei (Ordner, Gerät oder Pipe): " + path);
    }
    if (st.st_size > kMaxManifestBytes) {
        close(fd_);
        throw std::runtime_error("Manifest zu groß (höchstens 1 GiB): " + path);
    }
    // From here on the size is fixed: bytes appended to the file later are not seen, and a file
    // cut shorter makes read() throw.
    size_ = static_cast<size_t>(st.st_size);
}

ManifestText::~ManifestText() {
    if (fd_ >= 0) close(fd_);
}

std::string ManifestText::read(size_t begin, size_t end) const {
    end = std::min(end, size_);
    if (begin >= end) return std::string();
    std::string bytes(end - begin, '\0');
    size_t have = 0;
    while (have < bytes.size()) {
        // pread takes its own offset and leaves the descriptor's position alone, so threads
        // reading at once do not disturb each other. A short read goes round again for the rest; 0
        // bytes means the file ended before the size taken at opening.
        const ssize_t n = pread(fd_, bytes.data() + have, bytes.size() - have, static_cast<off_t>(begin + have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("Manifest nicht lesbar: " + path_);
        have += static_cast<size_t>(n);
    }
    return bytes;
}

ManifestCursor::ManifestCursor(const ManifestText& text) : text_(text), buffer_(kBufferBytes) {}

// Reached for any index outside the buffer, also one before base_, since the unsigned difference
// in at() then wraps to a huge value. The new buffer starts at i itself, so a step back just
// before it costs a whole new read.
int ManifestCursor::fill(size_t i) {
    if (i >= text_.size()) return -1;
    const std::string piece = text_.read(i, i + buffer_.size());
    std::memcpy(buffer_.data(), piece.data(), piece.size());
    base_ = i;
    length_ = piece.size();
    // There is a first byte: i is below the size, and read() throws rather than give fewer bytes.
    return static_cast<unsigned char>(buffer_[0]);
}

size_t ManifestCursor::stringEnd(size_t from) {
    // Strings are most of a document's bytes: they are skipped quote to
    // quote. A quote closes the string when an even number of backslashes
    // stands right before it; those before the buffer are carried over.
    size_t run = 0;  // backslashes right before i, within the string
    for (size_t i = from;;) {
        // Besides testing for the end, at() loads the buffer that holds i; the pointers below are
        // valid only after it.
        if (at(i) < 0) return size();
        const char* start = buffer_.data() + (i - base_);
        const char* end = buffer_.data() + length_;
        const char* quote = static_cast<const char*>(std::memchr(start, '"', static_cast<size_t>(end - start)));
        const char* before = quote ? quote : end;
        size_t backslashes = 0;
        while (before - backslashes > start && before[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\')
            ++backslashes;
        // Backslashes reaching back to the start of this stretch continue those carried over. If
        // one buffer ends in a single backslash and the next begins with a backslash and a quote,
        // the count is 1 + 1 = 2, and the quote closes the string.
        if (before - backslashes == start) backslashes += run;
        if (!quote) {
            run = backslashes;
            i = base_ + length_;
            continue;
        }
        const size_t at = base_ + static_cast<size_t>(quote - buffer_.data());
        if (backslashes % 2 == 0) return at;
        // An escaped quote is text and breaks the row of backslashes, so counting starts afresh
        // after it.
        run = 0;
        i = at + 1;
    }
}

size_t ManifestCursor::skipSpace(size_t i) {
    while (IsJsonSpace(at(i))) ++i;
    return i;
}

size_t ManifestCursor::valueEnd(size_t i) {
    int c = at(i);
    if (c < 0) return size();
    // An unclosed string already gives size(); the bound keeps the step past the quote from going
    // beyond it.
    if (c == '"') return std::min(stringEnd(i + 1) + 1, size());
    if (c == '{' || c == '[') {
        // Both kinds of bracket share one count, and whether they pair up is left to the
        // whole-text check. For {"a":[1]} the depth goes 1, 2, 1, 0 and the result is 9, just past
        // the last brace.
        int depth = 0;
        for (; (c = at(i)) >= 0; ++i) {
            if (c == '"') {
                // Brackets inside strings must not count. i lands on the closing quote, and the
                // loop's step moves past it.
                i = stringEnd(i + 1);
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return size();
    }
    while ((c = at(i)) >= 0 && !IsJsonSpace(c) && c != ',' && c != '}' && c != ']') ++i;
    // Numbers and words end before a space, comma or closing bracket, whatever they hold; a comma
    // in the value's place gives an empty piece, which fails when parsed.
    return i;
}

int ManifestCursor::depth(size_t i, int limit) {
    return JsonTextDepthFrom(
        i, limit, [this](size_t index) { return at(index); }, [this](size_t from) { return stringEnd(from); });
}

ManifestJson ManifestParse(const ManifestText& text, const ManifestSpan& span) {
    const std::string piece = text.read(span.begin, span.end);
    // Measured before parsing, so that a piece too deep is refused before any of it is built.
    if (JsonTextDepth(piece) > kJsonMaxDepth) throw TooDeep();
    return ManifestJson::parse(piece);
}

ManifestMembers ManifestFindMembers(const ManifestText& text) {
    ManifestMembers out;
    ManifestCursor t(text);
    size_t i = 0;
    if (t.at(0) == 0xEF && t.at(1) == 0xBB && t.at(2) == 0xBF) i = 3;  // the reader skips a byte order mark
    i = t.skipSpace(i);
    // Every span stays unfound in this case, and isObject tells the caller why.
    if (t.at(i) != '{') return out;
    out.isObject = true;
    i = t.skipSpace(i + 1);
    // Ends at the closing brace, but also at anything else that is no key. Bad text is not
    // reported by this loop; the whole-text check does that.
    while (t.at(i) == '"') {
        const size_t keyEnd = t.valueEnd(i);
        const std::string key = ManifestParse(text, {i, keyEnd, true}).get<std::string>();
        i = t.skipSpace(keyEnd);
        if (t.at(i) >= 0) i = t.skipSpace(i + 1);  // the colon
        // In {"name":"A"} the key runs from 1 to 7, the colon stands at 7 and the value runs from
        // 8 to 11.
        ManifestSpan value{i, t.valueEnd(i), true};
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
        i = t.skipSpace(value.end);
        if (t.at(i) == ',') i = t.skipSpace(i + 1);
    }
    return out;
}

ManifestElements::ManifestElements(const ManifestText& text, const ManifestSpan& span) : cursor_(text), span_(span) {
    if (cursor_.at(span.begin) != '[') {
        // Built only for the failure: asking a value of another type for its array throws the
        // library's type error.
        ManifestJson whole = ManifestParse(text, span);
        (void)whole.get_ref<const ManifestJson::array_t&>();
    }
    at_ = cursor_.skipSpace(span.begin + 1);
}

std::vector<ManifestSpan> ManifestElements::next(size_t count) {
    std::vector<ManifestSpan> out;
    // at_ survives between calls, so each run goes on where the last one stopped. For [1, 2] with
    // a count of 1 the calls give 1 to 2, then 4 to 5, then nothing.
    while (out.size() < count && at_ < span_.end && cursor_.at(at_) != ']') {
        ManifestSpan element{at_, cursor_.valueEnd(at_), true};
        out.push_back(element);
        at_ = cursor_.skipSpace(element.end);
        if (at_ < span_.end && cursor_.at(at_) == ',') at_ = cursor_.skipSpace(at_ + 1);
    }
    return out;
}

ManifestCheck::ManifestCheck(const ManifestText& text) {
    {
        // The inner block frees this cursor's buffer before the check makes its own.
        ManifestCursor cursor(text);
        if (cursor.depth(0, kJsonMaxDepth) > kJsonMaxDepth) throw TooDeep();
    }
    // The thread holds the text by reference, so the text must outlive this object.
    const bool started = thread_.start(
        [this, &text] {
            try {
                CheckOrThrow(text);
            } catch (...) {
                // Kept for wait(), which rethrows it on the caller's thread; wait() reads it only
                // after the join, so no lock is needed.
                failure_ = std::current_exception();
            }
        },
        "tavri-check");
    // In this case a bad text throws from the constructor, not from wait().
    if (!started) CheckOrThrow(text);  // no thread to be had: checked before anything else
}

// The thread uses this object and the text, so it must end before either goes. A failure nobody
// waited for is dropped here.
ManifestCheck::~ManifestCheck() { thread_.join(); }

void ManifestCheck::wait() {
    // The destructor joins once more after this, so a repeated join has to be harmless.
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
}
