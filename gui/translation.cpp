// Message catalogs: the .mo reader, the per-process registry of catalogs by
// (domain, language), the lookup and the language taken from the environment.
#include "gui/translation.h"
#include "gui/translation_internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/mutex.h"

namespace {

constexpr const char* kTrToolkitDomain = "davuzuror";

using TrCatalog = GuiMoCatalog;

// Created on first use and never destroyed: translations handed out must
// outlive every static destructor that might still print one.
struct TrState {
    CoreMutex lock;
    std::string language;
    bool languageChosen = false;
    std::string defaultDomain;
    std::vector<std::unique_ptr<const TrCatalog>> allCatalogs;
    // domain -> language -> catalogs in registration order
    std::map<std::string, std::map<std::string, std::vector<const TrCatalog*>, std::less<>>, std::less<>> catalogsByKey;
};

TrState& TrGlobal() {
    static TrState* state = new TrState;
    return *state;
}

char TrAsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char TrAsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string TrNormaliseLanguage(std::string_view text) {
    std::string lang(text.substr(0, text.find_first_of(".@")));
    if (lang.empty() || lang == "C" || lang == "POSIX") return {};
    bool afterUnderscore = false;
    for (char& c : lang) {
        if (c == '-') c = '_';
        if (c == '_' && !afterUnderscore) {
            afterUnderscore = true;
            continue;
        }
        c = afterUnderscore ? TrAsciiUpper(c) : TrAsciiLower(c);
    }
    return lang;
}

std::string TrEnvironmentLanguage() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    std::string fromLocale = TrNormaliseLanguage(locale ? locale : "");
    // A C or POSIX locale means "untranslated" even when LANGUAGE names a
    // list: GNU gettext behaves the same, and a user who chose C means it.
    if (fromLocale.empty()) return {};
    const char* list = std::getenv("LANGUAGE");
    if (list && *list) {
        std::string_view first(list);
        std::string fromList = TrNormaliseLanguage(first.substr(0, first.find(':')));
        if (!fromList.empty()) return fromList;
    }
    return fromLocale;
}

// Searches the catalogs of one (domain, language) pair, newest first.
const char* TrSearch(const TrState& state, std::string_view domain, std::string_view language,
                     const std::string& msgid) {
    auto byDomain = state.catalogsByKey.find(domain);
    if (byDomain == state.catalogsByKey.end()) return nullptr;
    auto byLanguage = byDomain->second.find(language);
    if (byLanguage == byDomain->second.end()) return nullptr;
    const auto& catalogs = byLanguage->second;
    for (auto it = catalogs.rbegin(); it != catalogs.rend(); ++it) {
        auto found = (*it)->find(msgid);
        if (found != (*it)->end()) return found->second.c_str();
    }
    return nullptr;
}

// Reads the .mo layout: 32-bit words in the byte order the magic announces.
class TrMoReader {
public:
    TrMoReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool open() {
        if (!data_ || size_ < 4) return false;
        uint32_t magic = 0;
        if (!wordAt(0, magic)) return false;
        if (magic == 0x950412deu) {
            bigEndian_ = false;
        } else if (magic == 0xde120495u) {
            bigEndian_ = true;
        } else {
            return false;
        }
        return true;
    }

    // False when the word does not lie wholly inside the buffer.
    bool wordAt(uint64_t offset, uint32_t& word) const {
        if (offset > size_ || size_ - offset < 4) return false;
        const unsigned char* p = data_ + offset;
        word = bigEndian_ ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                          : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        return true;
    }

    // The string described by the (length, offset) entry at entryOffset.
    bool stringAt(uint64_t entryOffset, std::string_view& text) const {
        uint32_t length = 0;
        uint32_t offset = 0;
        if (!wordAt(entryOffset, length) || !wordAt(entryOffset + 4, offset)) return false;
        if (offset > size_ || length > size_ - offset) return false;
        text = std::string_view(reinterpret_cast<const char*>(data_) + offset, length);
        return true;
    }

    size_t size() const { return size_; }

private:
    const unsigned char* data_;
    size_t size_;
    bool bigEndian_ = false;
};

std::string_view TrCutAtNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Only UTF-8 catalogs are taken: the widgets draw UTF-8, and a catalog in
// another charset would show as garbage rather than as English.
bool TrHeaderCharsetAccepted(std::string_view header) {
    size_t at = header.find("charset=");
    if (at == std::string_view::npos) return true;
    std::string_view value = header.substr(at + 8);
    value = value.substr(0, value.find_first_of(" \n;"));
    std::string lower;
    for (char c : value) lower += TrAsciiLower(c);
    return lower == "utf-8" || lower == "utf8";
}

// Registered during static initialisation, so the toolkit's texts are German
// before anything can ask for one. Naming the table here is also what links
// the compiled-in catalog into every program that translates: a static
// library drops an object nothing refers to.
[[maybe_unused]] const bool gTrEmbeddedRegistered = [] {
    for (const GuiEmbeddedCatalog* entry = gGuiEmbeddedCatalogs; entry->language; ++entry)
        qnTrAddMoData(kTrToolkitDomain, entry->language, entry->data, entry->size);
    return true;
}();

}  // namespace

std::unique_ptr<GuiMoCatalog> GuiParseMoCatalog(const void* data, size_t size) {
    TrMoReader mo(static_cast<const unsigned char*>(data), size);
    if (!mo.open()) return nullptr;
    uint32_t revision = 0;
    uint32_t count = 0;
    uint32_t idTable = 0;
    uint32_t translationTable = 0;
    if (!mo.wordAt(4, revision) || !mo.wordAt(8, count) || !mo.wordAt(12, idTable) || !mo.wordAt(16, translationTable))
        return nullptr;
    if ((revision >> 16) != 0) return nullptr;
    // 64-bit arithmetic: 32-bit offsets plus 8 x a 32-bit count cannot wrap.
    const uint64_t tableBytes = uint64_t(count) * 8;
    if (idTable + tableBytes > mo.size() || translationTable + tableBytes > mo.size()) return nullptr;

    auto catalog = std::make_unique<TrCatalog>();
    for (uint64_t i = 0; i < count; ++i) {
        std::string_view id;
        std::string_view translation;
        if (!mo.stringAt(idTable + 8 * i, id) || !mo.stringAt(translationTable + 8 * i, translation)) return nullptr;
        if (id.empty()) {
            if (!TrHeaderCharsetAccepted(translation)) return nullptr;
            continue;
        }
        // Of a plural entry only the singular id and the first form remain.
        id = TrCutAtNul(id);
        translation = TrCutAtNul(translation);
        if (!translation.empty()) (*catalog)[std::string(id)] = std::string(translation);
    }
    return catalog;
}

const char* qnTrD(const char* domain, const char* msgid) {
    if (!msgid || !*msgid || !domain) return msgid;
    TrState& state = TrGlobal();
    CoreLock guard(state.lock);
    if (!state.languageChosen) {
        state.language = TrEnvironmentLanguage();
        state.languageChosen = true;
    }
    if (state.language.empty()) return msgid;
    const std::string id(msgid);
    if (const char* found = TrSearch(state, domain, state.language, id)) return found;
    size_t underscore = state.language.find('_');
    if (underscore != std::string::npos && underscore > 0) {
        std::string_view base = std::string_view(state.language).substr(0, underscore);
        if (const char* found = TrSearch(state, domain, base, id)) return found;
    }
    return msgid;
}

const char* qnTr(const char* msgid) {
    std::string domain;
    {
        TrState& state = TrGlobal();
        CoreLock guard(state.lock);
        domain = state.defaultDomain;
    }
    return qnTrD(domain.c_str(), msgid);
}

const char* GuiTr(const char* msgid) { return qnTrD(kTrToolkitDomain, msgid); }

void qnTrSetLanguage(const std::string& language) {
    std::string normalised = TrNormaliseLanguage(language);
    TrState& state = TrGlobal();
    CoreLock guard(state.lock);
    state.language = std::move(normalised);
    state.languageChosen = true;
}

void GuiSetLanguage(const std::string& language) { qnTrSetLanguage(language); }

std::string qnTrGetLanguage() {
    TrState& state = TrGlobal();
    CoreLock guard(state.lock);
    if (!state.languageChosen) {
        state.language = TrEnvironmentLanguage();
        state.languageChosen = true;
    }
    return state.language;
}

std::string qnTrSystemLanguage() { return TrEnvironmentLanguage(); }

void qnTrSetDefaultDomain(const std::string& domain) {
    TrState& state = TrGlobal();
    CoreLock guard(state.lock);
    state.defaultDomain = domain;
}

void qnTrReset() {
    TrState& state = TrGlobal();
    CoreLock guard(state.lock);
    state.language.clear();
    state.languageChosen = false;
    state.defaultDomain.clear();
    state.catalogsByKey.clear();
}

bool qnTrAddMoData(const std::string& domain, const std::string& language, const void* data, size_t size) {
    std::unique_ptr<TrCatalog> catalog = GuiParseMoCatalog(data, size);
    if (!catalog) return false;
    std::string normalised = TrNormaliseLanguage(language);
    TrState& state = TrGlobal();
    CoreLock guard(state.lock);
    const TrCatalog* registered = catalog.get();
    state.allCatalogs.push_back(std::move(catalog));
    state.catalogsByKey[domain][normalised].push_back(registered);
    return true;
}

bool qnTrAddMoFile(const std::string& domain, const std::string& language, const std::string& path) {
    FILE* file = Utf8Fopen(path, "rb");
    if (!file) return false;
    std::string bytes;
    char buffer[16384];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    // A file cut short by a read error would register a partial catalog.
    if (readFailed) return false;
    return qnTrAddMoData(domain, language, bytes.data(), bytes.size());
}

bool qnTrLoadDir(const std::string& domain, const std::string& directory) {
    const std::string language = qnTrGetLanguage();
    if (language.empty()) return false;
    std::vector<std::string> candidates;
    size_t underscore = language.find('_');
    if (underscore != std::string::npos) candidates.push_back(language.substr(0, underscore));
    candidates.push_back(language);
    bool loaded = false;
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        const std::string path = directory + "/" + candidate + "/LC_MESSAGES/" + domain + ".mo";
        if (qnTrAddMoFile(domain, candidate, path)) loaded = true;
    }
    return loaded;
}
