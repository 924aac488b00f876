// Cryptographic constructions over OpenSSL 3. Nothing is cached between calls:
// each call fetches its algorithm and builds a fresh context, and every buffer
// that held key material is wiped before it is released.
#include "core/crypto.h"

#include "core/crypto_secret.h"
#include "core/openssl_internal.h"

#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace {

// Seals and opens data with AES-256-GCM, derives keys with HKDF, agrees on secrets with X25519 and
// converts Base64. The sealing functions check sizes and lay out the output buffer, then hand the
// work to Gcm; the opening ones go through OpenSealed, which wipes whatever a failed pass
// produced. Wrapping a content key chains these pieces: ephemeral key pair, agreement, HKDF, seal.
// Unwrapping repeats the agreement from the recipient's side and must feed HKDF the same bytes in
// the same order. The functions share no mutable state, so the order of calls matters only inside
// such a chain.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a Base64 digit to its six-bit value, so 'A' gives 0, 'a' 26, '0' 52 and '/' 63. Anything
// else gives -1, '=' included, which is why the decoder tests for padding before it calls this.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Both peers' wrapping keys must come out equal, so the salt binds the wrap
// to the exact pair of public keys and the info to the caller's context.
bool CryptoWrapKdf(const std::string& shared, const std::string& ephemeralPublic, const std::string& recipientPublic,
                   const std::string& context, std::string& key) {
    // The order, ephemeral key before recipient key, is part of the format: wrap and unwrap both
    // come through here so that they cannot differ. Changing the label or the order makes existing
    // wraps impossible to open.
    return CryptoHkdf(shared, ephemeralPublic + recipientPublic, "Tavri key wrap v1|" + context, 32, key);
}

// The public key is recomputed from the private one, so the pair always matches. OpenSSL refuses a
// private key of the wrong length, which ends here as false.
bool X25519PublicFromPrivate(const std::string& privateKey, std::string& publicKey) {
    EvpPkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, Bytes(privateKey), privateKey.size()));
    if (!key) return false;
    return RawKey32(key.get(), false, publicKey);
}

// One GCM pass; the caller has checked the sizes. For encryption `tag` is
// written, for decryption it is the expected tag.
bool Gcm(bool encrypt, const std::string& key, const unsigned char* nonce, const std::string& aad,
         const unsigned char* in, size_t inLength, unsigned char* out, unsigned char* tag) {
    // EVP_CipherUpdate takes its lengths as int, so larger inputs are refused before the casts
    // below could change them.
    if (inLength > INT_MAX || aad.size() > INT_MAX) return false;
    EvpCipher cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    EvpCipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) return false;
    // Setup takes two steps: this call fixes cipher and direction, and the nonce length must be
    // set before the second call hands over key and nonce. The -1 there keeps the direction chosen
    // here.
    if (EVP_CipherInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1) return false;
    if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce, -1) != 1) return false;
    int len = 0;
    // A null output pointer marks the bytes as associated data: authenticated but not encrypted.
    // They must go in before any text.
    if (!aad.empty() && EVP_CipherUpdate(ctx.get(), nullptr, &len, Bytes(aad), static_cast<int>(aad.size())) != 1)
        return false;
    size_t produced = 0;
    // Empty text skips the update, and the tag then covers the associated data alone.
    if (inLength > 0) {
        if (EVP_CipherUpdate(ctx.get(), out, &len, in, static_cast<int>(inLength)) != 1) return false;
        produced = static_cast<size_t>(len);
    }
    // The expected tag has to be in place before the final call, because that call does the
    // comparison and fails on a mismatch.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1) return false;
    if (EVP_CipherFinal_ex(ctx.get(), out + produced, &len) != 1) return false;
    produced += static_cast<size_t>(len);
    if (produced != inLength) return false;
    // When encrypting, the tag exists only after the final call has succeeded.
    if (encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) return false;
    return true;
}

// Opens sealed bytes (ciphertext then tag) under a 12-byte nonce into out;
// out is wiped and emptied on failure.
bool OpenSealed(const std::string& key, const unsigned char* nonce, const std::string& aad, const unsigned char* sealed,
                size_t sealedLength, std::string& out) {
    // The caller must have checked that sealedLength is at least 16, or this subtraction would
    // wrap around. A sealed 32-byte key has 48 bytes: 32 of ciphertext, then the tag.
    size_t length = sealedLength - 16;
    unsigned char tag[16];
    std::copy(sealed + length, sealed + sealedLength, tag);
    CryptoCleanse(out);
    out.assign(length, '\0');
    if (!Gcm(false, key, nonce, aad, sealed, length, Bytes(out), tag)) {
        // GCM writes plaintext before the tag has been checked, so out may hold unauthenticated
        // bytes here and must not reach the caller.
        CryptoCleanse(out);
        return false;
    }
    return true;
}

}  // namespace

bool CryptoRandom(size_t n, std::string& out) {
    out.assign(n, '\0');
    if (n == 0) return true;
    // RAND_bytes counts in int, so a larger request fails instead of being cut short.
    if (n > INT_MAX) return false;
    return RAND_bytes(Bytes(out), static_cast<int>(n)) == 1;
}

std::string CryptoBase64(const std::string& bytes) {
    std::string text;
    // Three bytes become four characters, with a started group rounded up: 4 bytes give (4 + 2) /
    // 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    const unsigned char* p = Bytes(bytes);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Packs three bytes into 24 bits and reads them back as four six-bit digits. "Man" is
        // 0x4D616E, which splits into 19, 22, 5 and 46 and so becomes "TWFu".
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        text += kBase64Alphabet[v >> 18];
        text += kBase64Alphabet[(v >> 12) & 63];
        text += kBase64Alphabet[(v >> 6) & 63];
        text += kBase64Alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One or two leftover bytes are filled up with zero bits, and '=' stands for the digits that
    // carry no data: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (rest == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        text += kBase64Alphabet[v >> 18];
        text += kBase64Alphabet[(v >> 12) & 63];
        text += "==";
    } else if (rest == 2) {
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        text += kBase64Alphabet[v >> 18];
        text += kBase64Alphabet[(v >> 12) & 63];
        text += kBase64Alphabet[(v >> 6) & 63];
        text += '=';
    }
    return text;
}

bool CryptoFromBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    // Empty text passes this test and decodes successfully to no bytes.
    if (text.size() % 4 != 0) return false;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t g = 0; g < text.size(); g += 4) {
        bool last = g + 4 == text.size();
        uint32_t v = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            unsigned char c = static_cast<unsigned char>(text[g + k]);
            if (c == '=') {
                // Padding may stand only in the third or fourth place of the last group, since a
                // group needs at least two digits to yield one byte.
                if (!last || k < 2) return false;
                ++padding;
                // The shift keeps the earlier digits in their places, so the bytes below are cut
                // from the same positions with or without padding.
                v <<= 6;
                continue;
            }
            int d = Base64Value(c);
            // Once padding has begun no digit may follow, so "AB=C" is refused.
            if (d < 0 || padding > 0) return false;
            v = v << 6 | uint32_t(d);
        }
        // Each '=' takes away one output byte. "TQ==" gives v = 0x4D0000 and two paddings, so only
        // 0x4D is written.
        bytes += static_cast<char>(v >> 16);
        if (padding < 2) bytes += static_cast<char>((v >> 8) & 0xFF);
        if (padding < 1) bytes += static_cast<char>(v & 0xFF);
    }
    return true;
}

bool CryptoHkdf(const std::string& ikm, const std::string& salt, const std::string& info, size_t length,
                std::string& out) {
    EvpKdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return false;
    EvpKdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return false;
    CryptoSecret key;
    key.bytes() = ikm;
    // OSSL_PARAM holds writable pointers and does not copy the data, so these copies must stay
    // alive and unchanged until the derivation has run.
    std::string saltCopy = salt, infoCopy = info;
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. Empty salt or info is left out, so the
    // array may end earlier.
    OSSL_PARAM params[5];
    OSSL_PARAM* p = params;
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.bytes().data(), key.bytes().size());
    if (!saltCopy.empty())
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltCopy.data(), saltCopy.size());
    if (!infoCopy.empty())
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), infoCopy.size());
    *p = OSSL_PARAM_construct_end();
    out.assign(length, '\0');
    // HKDF-SHA256 can deliver at most 255 * 32 = 8160 bytes; a longer request fails here and
    // leaves out empty.
    bool ok = EVP_KDF_derive(ctx.get(), Bytes(out), length, params) == 1;
    if (!ok) CryptoCleanse(out);
    return ok;
}

bool CryptoSeal(const std::string& key, const std::string& nonce, const std::string& aad, const std::string& plaintext,
                std::string& out) {
    // The caller supplies the nonce and must never use one twice with the same key: GCM loses both
    // secrecy and authenticity then.
    if (key.size() != 32 || nonce.size() != 12) return false;
    out.assign(plaintext.size() + 16, '\0');
    // The tag pointer lies directly behind the ciphertext, which gives the layout that OpenSealed
    // takes apart.
    if (!Gcm(true, key, Bytes(nonce), aad, Bytes(plaintext), plaintext.size(), Bytes(out),
             Bytes(out) + plaintext.size())) {
        out.clear();
        return false;
    }
    return true;
}

bool CryptoOpen(const std::string& key, const std::string& nonce, const std::string& aad, const std::string& sealed,
                std::string& out) {
    // Sixteen bytes are the shortest valid input: a tag over empty plaintext. Wrong sizes return
    // before out is touched, while a failed tag check leaves it empty.
    if (key.size() != 32 || sealed.size() < 16 || nonce.size() != 12) return false;
    return OpenSealed(key, Bytes(nonce), aad, Bytes(sealed), sealed.size(), out);
}

bool CryptoSealData(const std::string& key, const std::string& aad, const std::string& plaintext, std::string& out) {
    if (key.size() != 32) return false;
    // Sealed in place behind the nonce: no second copy of a large body.
    std::string sealed(12 + plaintext.size() + 16, '\0');
    // The first 12 bytes of the buffer serve as the nonce and are stored with the result, so the
    // reader needs nothing but the key and the associated data.
    if (RAND_bytes(Bytes(sealed), 12) != 1) return false;
    unsigned char* body = Bytes(sealed) + 12;
    if (!Gcm(true, key, Bytes(sealed), aad, Bytes(plaintext), plaintext.size(), body, body + plaintext.size()))
        return false;
    // out changes only after the pass has succeeded.
    out.swap(sealed);
    return true;
}

bool CryptoOpenData(const std::string& key, const std::string& aad, const std::string& sealed, std::string& out) {
    // 28 is the 12-byte nonce plus the 16-byte tag, so OpenSealed receives at least the 16 bytes
    // it relies on.
    if (sealed.size() < 28 || key.size() != 32) return false;
    return OpenSealed(key, Bytes(sealed), aad, Bytes(sealed) + 12, sealed.size() - 12, out);
}

bool CryptoX25519Generate(std::string& privateKey, std::string& publicKey) {
    // X25519 clamps the scalar itself, so 32 random bytes are a private key.
    CryptoSecret candidate;
    // The private key stays in the self-wiping candidate until its public key has been computed,
    // so a failure leaves the caller's privateKey as it was.
    if (!CryptoRandom(32, candidate.bytes()) || !X25519PublicFromPrivate(candidate.bytes(), publicKey)) return false;
    CryptoCleanse(privateKey);
    privateKey.swap(candidate.bytes());
    return true;
}

bool CryptoX25519(const std::string& privateKey, const std::string& peerPublicKey, std::string& shared) {
    if (privateKey.size() != 32 || peerPublicKey.size() != 32) return false;
    bool ok = false;
    CryptoCleanse(shared);
    shared.assign(32, '\0');
    EvpPkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, Bytes(privateKey), 32));
    EvpPkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, Bytes(peerPublicKey), 32));
    if (own && peer) {
        EvpPkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
        size_t len = 32;
        static const unsigned char zero[32] = {};
        // A small-order peer key gives an all-zero result whatever the private key is, so that
        // result counts as failure. CRYPTO_memcmp compares in constant time because the value is
        // secret.
        ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
             EVP_PKEY_derive(ctx.get(), Bytes(shared), &len) == 1 && len == 32 &&
             CRYPTO_memcmp(shared.data(), zero, 32) != 0;
    }
    if (!ok) CryptoCleanse(shared);
    return ok;
}

bool CryptoX25519FromIdentityKey(const std::string& identityKey, std::string& x25519Private,
                                 std::string& x25519Public) {
    if (identityKey.size() != 32) return false;
    // The label keeps this key apart from the database key, which comes from the same identity key
    // with an equally empty salt. Changing it would give the identity a different key pair.
    if (!CryptoHkdf(identityKey, "", "Tavri X25519 v1", 32, x25519Private)) return false;
    if (!X25519PublicFromPrivate(x25519Private, x25519Public)) {
        CryptoCleanse(x25519Private);
        return false;
    }
    return true;
}

bool CryptoDatabaseKeyFromIdentityKey(const std::string& identityKey, std::string& key) {
    if (identityKey.size() != 32) return false;
    // The same identity key always gives the same database key, so nothing has to be stored, but a
    // changed label would lock out existing files.
    return CryptoHkdf(identityKey, "", "Tavri Datenbankdatei v1", 32, key);
}

bool CryptoWrapKey(const std::string& contentKey, const std::string& context, CryptoRecipient& recipient) {
    if (contentKey.size() != 32) return false;
    CryptoSecret ephemeralPrivate, shared, wrappingKey;
    // The nonce can be fixed at zero: every wrap uses a fresh ephemeral key,
    // so no wrapping key is ever used twice.
    const std::string zeroNonce(12, '\0');
    // The order matters: the first step fills recipient.ephemeral, which the KDF then reads. The
    // recipient's identity goes in as associated data, so a wrap moved to another identity does
    // not open.
    return CryptoX25519Generate(ephemeralPrivate.bytes(), recipient.ephemeral) &&
           CryptoX25519(ephemeralPrivate.bytes(), recipient.public_key, shared.bytes()) &&
           CryptoWrapKdf(shared.bytes(), recipient.ephemeral, recipient.public_key, context, wrappingKey.bytes()) &&
           CryptoSeal(wrappingKey.bytes(), zeroNonce, recipient.identity, contentKey, recipient.wrapped);
}

bool CryptoUnwrapKey(const CryptoRecipient& recipient, const std::string& context, const std::string& x25519Private,
                     std::string& contentKey) {
    std::string ownPublic;
    CryptoSecret shared, wrappingKey;
    const std::string zeroNonce(12, '\0');
    // The recipient's public key is computed from the private key and not read from
    // recipient.public_key. With the wrong private key or context the wrapping key differs and the
    // tag check fails.
    bool ok = X25519PublicFromPrivate(x25519Private, ownPublic) &&
              CryptoX25519(x25519Private, recipient.ephemeral, shared.bytes()) &&
              CryptoWrapKdf(shared.bytes(), recipient.ephemeral, ownPublic, context, wrappingKey.bytes()) &&
              CryptoOpen(wrappingKey.bytes(), zeroNonce, recipient.identity, recipient.wrapped, contentKey) &&
              contentKey.size() == 32;
    // This also covers a wrap that opened correctly but did not hold exactly 32 bytes.
    if (!ok) CryptoCleanse(contentKey);
    return ok;
}
