// The identity file: one JSON object ("Tavri-ID", version 1), written through
// a private sibling that is synced and renamed, and validated in full when read.
#include "core/catch_reason.h"
#include "core/crypto.h"
#include "core/crypto_secret.h"
#include "core/durable_file.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/identity_internal.h"

#include "core/json.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Bounds what a file can make the reader parse; a real identity file with a
// few successions is far below it.
constexpr int64_t kMaxIdentityFileSize = 65536;

// A failure of load with its message (after the file prefix).
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a symbolic link names, as it stands in the link.
std::string LinkText(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    return ec ? std::string("?") : target.string();
}

// The file a save replaces: the path, or the file a symbolic link there
// names (an identity kept on a stick stays there, and the link stays); a
// link that names nothing is neither written through nor replaced.
bool SaveTarget(const std::string& path, std::string& file, std::string& err) {
    file = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) {
        err = "ID-Datei nicht geschrieben: " + path + " (Verknüpfung ohne Ziel: " + LinkText(path) + ")";
        return false;
    }
    file = resolved.string();
    return true;
}

std::string StringMember(const json& object, const char* key) { return object.at(key).get<std::string>(); }

// Argon2 parameters are unsigned 32-bit numbers; anything else that is a
// number lies outside the limits.
uint32_t KdfMember(const json& object, const char* key) {
    const json& v = object.at(key);
    if (v.is_number_unsigned() && v.get<uint64_t>() <= UINT32_MAX) return v.get<uint32_t>();
    if (v.is_number()) throw LoadError("Werte für Argon2 außerhalb der Grenzen");
    return v.get<uint32_t>();  // not a number: the library's type error
}

void ReadSuccessions(const json& array, std::vector<IdentitySuccession>& out) {
    if (!array.is_array()) throw LoadError("Übergang ungültig");
    for (const json& e : array) {
        IdentitySuccession s;
        s.record = StringMember(e, "record");
        s.old_identity = StringMember(e, "old_identity");
        s.old_name = StringMember(e, "old_name");
        s.new_identity = StringMember(e, "new_identity");
        s.created_at = StringMember(e, "created_at");
        bool ok = Identity::base64Decode(StringMember(e, "old_public_key"), s.old_public_key) &&
                  Identity::base64Decode(StringMember(e, "signature_old"), s.signature_old) &&
                  Identity::base64Decode(StringMember(e, "signature_new"), s.signature_new);
        if (ok && e.contains("old_private_key"))
            ok = Identity::base64Decode(StringMember(e, "old_private_key"), s.old_private_key) &&
                 s.old_private_key.size() == 60;
        if (!ok) throw LoadError("Übergang ungültig");
        out.push_back(s);
    }
}

// Reads and validates the parsed file; throws LoadError or the JSON library's
// exceptions.
void ReadIdentity(const json& root, Identity& id) {
    if (!root.is_object() || root.value("format", std::string()) != "Tavri-ID")
        throw LoadError("keine ID-Datei von Tavri");
    const json& version = root.at("version");
    if (!version.is_number_integer() || version != 1)
        throw LoadError("Version " + version.dump() + " wird nicht unterstützt");
    id.name = StringMember(root, "name");
    id.created_at = StringMember(root, "created_at");
    if (!Identity::base64Decode(StringMember(root, "public_key"), id.public_key) || id.public_key.size() != 32)
        throw LoadError("öffentlicher Schlüssel ungültig");
    id.identity = Identity::uuidFromPublicKey(id.public_key);
    if (StringMember(root, "identity") != id.identity) throw LoadError("Identität passt nicht zum Schlüssel");

    const json& key = root.at("private_key");
    const std::string protection = StringMember(key, "protection");
    if (protection == "none") {
        CryptoSecret encoded, secret;
        encoded.bytes() = StringMember(key, "key");
        std::string derivedPublic;
        if (!Identity::base64Decode(encoded.bytes(), secret.bytes()) ||
            !Ed25519PublicFromPrivate(secret.bytes(), derivedPublic) || derivedPublic != id.public_key)
            throw LoadError("privater Schlüssel passt nicht zum öffentlichen");
        id.private_key.swap(secret.bytes());
        id.protection = 0;
    } else if (protection == "argon2id-aes256gcm") {
        id.protection = 1;
        id.kdf.memcost = KdfMember(key, "memcost");
        id.kdf.iterations = KdfMember(key, "iterations");
        id.kdf.lanes = KdfMember(key, "lanes");
        if (!IdentityKdfInLimits(id.kdf)) throw LoadError("Werte für Argon2 außerhalb der Grenzen");
        bool ok = Identity::base64Decode(StringMember(key, "salt"), id.salt) && id.salt.size() == 16 &&
                  Identity::base64Decode(StringMember(key, "nonce"), id.nonce) && id.nonce.size() == 12 &&
                  Identity::base64Decode(StringMember(key, "ciphertext"), id.ciphertext) && id.ciphertext.size() == 48;
        if (!ok) throw LoadError("verschlüsselter Schlüssel ungültig");
    } else {
        throw LoadError("unbekannter Schutz \"" + protection + "\"");
    }

    if (root.contains("successions")) ReadSuccessions(root.at("successions"), id.successions);
    std::string failed;
    if (!CheckSuccessions(id.identity, id.public_key, id.successions, failed))
        throw LoadError("Übergang von " + failed + " nicht gültig signiert");
}

// Wipes a string member of a JSON value in place, if it is there.
void WipeMember(json& object, const char* key) {
    if (object.is_object() && object.contains(key) && object[key].is_string())
        CryptoCleanse(object[key].get_ref<std::string&>());
}

}  // namespace

bool Identity::save(const std::string& path, std::string& err) const {
    if (identity.empty()) {
        err = "keine Identität";
        return false;
    }
    ordered_json key = ordered_json::object();
    if (protection == 1) {
        key["protection"] = "argon2id-aes256gcm";
        key["memcost"] = kdf.memcost;
        key["iterations"] = kdf.iterations;
        key["lanes"] = kdf.lanes;
        key["salt"] = base64Encode(salt);
        key["nonce"] = base64Encode(nonce);
        key["ciphertext"] = base64Encode(ciphertext);
    } else {
        if (private_key.empty()) {
            err = "privater Schlüssel fehlt";
            return false;
        }
        key["protection"] = "none";
        key["key"] = base64Encode(private_key);
    }
    ordered_json root = ordered_json::object();
    root["format"] = "Tavri-ID";
    root["version"] = 1;
    root["identity"] = identity;
    root["name"] = name;
    root["created_at"] = created_at;
    root["public_key"] = base64Encode(public_key);
    root["private_key"] = std::move(key);
    if (!successions.empty()) {
        ordered_json list = ordered_json::array();
        for (const IdentitySuccession& s : successions) {
            ordered_json e = ordered_json::object();
            e["record"] = s.record;
            e["old_identity"] = s.old_identity;
            e["old_public_key"] = base64Encode(s.old_public_key);
            e["old_name"] = s.old_name;
            e["new_identity"] = s.new_identity;
            e["created_at"] = s.created_at;
            e["signature_old"] = base64Encode(s.signature_old);
            e["signature_new"] = base64Encode(s.signature_new);
            if (!s.old_private_key.empty()) e["old_private_key"] = base64Encode(s.old_private_key);
            list.push_back(std::move(e));
        }
        root["successions"] = std::move(list);
    }

    CryptoSecret text;
    bool encoded = true;
    try {
        // Strict: a name that is not UTF-8 fails here instead of being altered.
        text.bytes() = root.dump(2) + "\n";
    } catch (const std::exception&) {
        encoded = false;
    }
    if (root["private_key"].contains("key")) CryptoCleanse(root["private_key"]["key"].get_ref<std::string&>());
    if (!encoded) {
        err = "ID-Datei nicht geschrieben: " + path + " (Text ist kein gültiges UTF-8)";
        return false;
    }
    std::string file;
    if (!SaveTarget(path, file, err)) return false;
    DurableWriteResult result = DurableWriteFile(file, ".tmp", text.bytes(), true);
    if (result == DurableWriteResult::siblingNotCreated) {
        err = "ID-Datei nicht schreibbar: " + file + ".tmp";
        return false;
    }
    if (result == DurableWriteResult::notWritten) {
        err = "ID-Datei nicht geschrieben: " + path;
        return false;
    }
    return true;
}

bool Identity::load(const std::string& path, Identity& out, std::string& err, bool* tightened) {
    if (tightened) *tightened = false;
    const int64_t size = Utf8FileSize(path);
    if (size < 0) {
        err = "ID-Datei nicht gefunden: " + path;
        return false;
    }
    if (size > kMaxIdentityFileSize) {
        err = "ID-Datei zu groß: " + path;
        return false;
    }
    // The file holds an unprotected private key as it is: the text is wiped
    // on every path out.
    CryptoSecret text;
    text.bytes().assign(static_cast<size_t>(size), '\0');
    {
        std::unique_ptr<FILE, int (*)(FILE*)> f(Utf8Fopen(path, "rb"), fclose);
        if (!f) {
            err = "ID-Datei nicht lesbar: " + path;
            return false;
        }
        // On the open file, so the mode changes on what is read, whatever
        // the name points to by then.
        struct stat st;
        if (fstat(fileno(f.get()), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == geteuid() &&
            fchmod(fileno(f.get()), 0600) == 0 && tightened)
            *tightened = true;
        if (fread(text.bytes().data(), 1, text.bytes().size(), f.get()) != text.bytes().size()) {
            err = "ID-Datei nicht lesbar: " + path;
            return false;
        }
    }
    const std::string prefix = "ID-Datei " + path + ": ";
    json root;
    std::string parseError;
    bool parsed = JsonParse(text.bytes(), root, parseError);
    CryptoCleanse(text.bytes());
    if (!parsed) {
        err = prefix + parseError;
        return false;
    }
    Identity loaded;
    const bool ok = CatchReason(err, prefix, [&] { ReadIdentity(root, loaded); });
    if (root.is_object() && root.contains("private_key")) WipeMember(root["private_key"], "key");
    if (!ok) return false;
    out = loaded;
    return true;
}

bool Identity::loadOrCreate(const std::string& path, const std::string& name, Identity& out, bool& created,
                            std::string& err, bool* tightened) {
    created = false;
    if (tightened) *tightened = false;
    // A new identity only where nothing is: a link to a stick that is not
    // mounted, a link that loops, or a folder on the way that cannot be
    // searched is the user's identity file out of reach, and one made in its
    // place would sign as a stranger from then on.
    struct stat st;
    if (path.find('\0') != std::string::npos) {
        err = "ID-Datei nicht lesbar: " + path;
        return false;
    }
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
            const int why = errno;
            err = "ID-Datei nicht lesbar: " + path;
            if (why == ELOOP)
                err += " (Verknüpfung im Kreis)";
            else if (why == ENOENT || why == ENOTDIR)
                err += " (Verknüpfung ohne Ziel: " + LinkText(path) + ")";
            return false;
        }
        return load(path, out, err, tightened);
    }
    if (errno != ENOENT && errno != ENOTDIR) {
        err = "ID-Datei nicht lesbar: " + path;
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty() && !Utf8CreateDirectories(folder)) {
        err = "Ordner nicht angelegt: " + folder;
        return false;
    }
    Identity made;
    if (!create(name, made, err) || !made.save(path, err)) return false;
    out = made;
    created = true;
    return true;
}
