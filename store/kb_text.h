// A text of a document row (uuid, revision, title, author, time) held in 40
// bytes: up to 38 bytes inside the object, a longer text on the heap. It
// reads as a std::string does and converts to one and to a std::string_view,
// so code written for std::string fields keeps working; a list of 100k rows
// then holds its texts in a third of the room of std::strings, most of them
// without an allocation of their own.
//
// Unlike a std::string's heap buffer, the characters of a short text move
// with the object: a std::string_view of one is valid only while the object
// neither moves nor changes.
#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

class KbText {
public:
    static constexpr size_t kInside = 38;
    static constexpr size_t npos = std::string_view::npos;

    KbText() noexcept { clearInside(); }
    // Explicit from the standard strings, so that a choice between one of
    // them and a KbText (a ? b : c) reads as the standard string.
    explicit KbText(std::string_view text) { set(text); }
    explicit KbText(const std::string& text) { set(text); }
    KbText(const char* text) { set(text); }
    KbText(const KbText& other) { set(other.view()); }
    KbText(KbText&& other) noexcept { take(other); }
    ~KbText() { release(); }

    KbText& operator=(const KbText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    KbText& operator=(KbText&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    KbText& operator=(std::string_view text) { return assign(text); }
    KbText& operator=(const std::string& text) { return assign(text); }
    KbText& operator=(const char* text) { return assign(text); }

    KbText& assign(std::string_view text) {
        // The text may be a part of this one.
        KbText made(text);
        return *this = std::move(made);
    }
    void clear() noexcept {
        release();
        clearInside();
    }
    KbText& operator+=(std::string_view more) { return assign(std::string(view()).append(more)); }
    KbText& operator+=(char more) { return assign(std::string(view()) + more); }

    size_t size() const noexcept {
        if (!outside()) return bytes_[kTag];
        size_t n;
        std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
        return n;
    }
    size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept {
        if (!outside()) return bytes_;
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    const char* c_str() const noexcept { return data(); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](size_t at) const noexcept { return data()[at]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }

    std::string_view view() const noexcept { return std::string_view(data(), size()); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    std::string substr(size_t from = 0, size_t count = npos) const { return std::string(view().substr(from, count)); }
    size_t find(std::string_view what, size_t from = 0) const noexcept { return view().find(what, from); }
    size_t find(char what, size_t from = 0) const noexcept { return view().find(what, from); }
    size_t rfind(std::string_view what, size_t from = npos) const noexcept { return view().rfind(what, from); }
    size_t rfind(char what, size_t from = npos) const noexcept { return view().rfind(what, from); }
    int compare(std::string_view other) const noexcept { return view().compare(other); }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }

    // Each kind of other side exactly, so that no comparison is ambiguous.
    friend bool operator==(const KbText& a, const KbText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const KbText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const KbText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const KbText& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const KbText& a, const KbText& b) noexcept { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const KbText& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const KbText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const KbText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const KbText& a, const KbText& b) { return std::string(a.view()).append(b.view()); }
    friend std::string operator+(const KbText& a, std::string_view b) { return std::string(a.view()).append(b); }
    friend std::string operator+(std::string_view a, const KbText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const KbText& a, const std::string& b) { return std::string(a.view()).append(b); }
    friend std::string operator+(const std::string& a, const KbText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(std::string&& a, const KbText& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const KbText& a, const char* b) { return std::string(a.view()).append(b); }
    friend std::string operator+(const char* a, const KbText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const KbText& a, char b) { return std::string(a.view()) + b; }
    friend std::string operator+(char a, const KbText& b) { return a + std::string(b.view()); }

    friend std::ostream& operator<<(std::ostream& out, const KbText& text) { return out << text.view(); }
    friend void to_json(nlohmann::json& json, const KbText& text) { json = std::string(text.view()); }
    // As a JSON value compares with the std::string it is made of.
    friend bool operator==(const KbText& a, const nlohmann::json& b) {
        return b.is_string() && b.get_ref<const std::string&>() == a.view();
    }

private:
    // The last byte: the size of a text inside, kOutside for one on the
    // heap, whose pointer and size then stand at the start.
    static constexpr size_t kTag = kInside + 1;
    static constexpr unsigned char kOutside = 0xFF;
    bool outside() const noexcept { return static_cast<unsigned char>(bytes_[kTag]) == kOutside; }

    void clearInside() noexcept {
        bytes_[0] = 0;
        bytes_[kTag] = 0;
    }
    void set(std::string_view text) {
        if (text.size() <= kInside) {
            if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
            bytes_[text.size()] = 0;
            bytes_[kTag] = static_cast<char>(text.size());
            return;
        }
        char* made = new char[text.size() + 1];
        std::memcpy(made, text.data(), text.size());
        made[text.size()] = 0;
        const size_t n = text.size();
        std::memcpy(bytes_, &made, sizeof made);
        std::memcpy(bytes_ + sizeof made, &n, sizeof n);
        bytes_[kTag] = static_cast<char>(kOutside);
    }
    void take(KbText& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.clearInside();
    }
    void release() noexcept {
        if (outside()) delete[] data();
    }

    alignas(8) char bytes_[kInside + 2];
};

static_assert(sizeof(KbText) == 40);

template <>
struct std::hash<KbText> {
    size_t operator()(const KbText& text) const noexcept { return std::hash<std::string_view>()(text.view()); }
};
