// Translation of the toolkit's own English texts through GNU message catalogs
// (.mo), registered per text domain and language. The application's texts are
// German literals and never pass through here.
//
// Every function is safe to call from any thread. Catalogs are never freed
// and never change once registered, so a returned translation stays valid for
// the life of the process and may be used without any lock.
#pragma once

#include <cstddef>
#include <string>

// One catalog compiled into the program; the table ends with an entry whose
// language is null. Every entry is registered for the toolkit's domain
// "davuzuror" during static initialisation, before main.
struct GuiEmbeddedCatalog {
    const char* language;
    const void* data;
    size_t size;
};
extern const GuiEmbeddedCatalog gGuiEmbeddedCatalogs[];

// The translation of msgid in domain for the current language, or msgid itself
// (the same pointer) when there is none. A null or empty msgid or a null domain
// returns msgid at once.
const char* qnTrD(const char* domain, const char* msgid);
// qnTrD with the default domain (empty unless qnTrSetDefaultDomain set one).
const char* qnTr(const char* msgid);
// qnTrD("davuzuror", msgid): every text the toolkit's widgets show.
const char* GuiTr(const char* msgid);

// Sets the language (normalised: "de-at" gives "de_AT", "C" or "" switches
// translation off) and stops it being taken from the environment.
void qnTrSetLanguage(const std::string& language);
void GuiSetLanguage(const std::string& language);
// The current language; taken from the environment on first use.
std::string qnTrGetLanguage();
// The language the environment asks for: the first set and non-empty of
// LC_ALL, LC_MESSAGES and LANG; when that names a language, the first entry of
// LANGUAGE wins over it.
std::string qnTrSystemLanguage();
void qnTrSetDefaultDomain(const std::string& domain);
// Forgets the language, the default domain and every registration; the
// catalogs themselves stay alive, so earlier translations stay valid.
void qnTrReset();

// Parses a .mo image (either byte order) and registers it for (domain,
// normalised language); a later catalog wins over earlier ones of the same
// pair. False when the image is rejected as a whole (bad magic, a major
// revision other than 0, a table or string outside the buffer, a charset
// other than UTF-8); nothing is registered then.
bool qnTrAddMoData(const std::string& domain, const std::string& language, const void* data, size_t size);
// Reads the whole file and passes it to qnTrAddMoData; false when unreadable.
bool qnTrAddMoFile(const std::string& domain, const std::string& language, const std::string& path);
// Loads <directory>/<lang>/LC_MESSAGES/<domain>.mo for the base language (the
// part before '_') and then the full current language; true when at least one
// file was loaded.
bool qnTrLoadDir(const std::string& domain, const std::string& directory);
