// Owners of OpenSSL objects, so that no path leaks or double-frees them. The
// TLS owners are used only above the core (net/), which links libssl.
#pragma once

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

// The deleters hold no state, so an owner is as small as a plain pointer, and unique_ptr does not
// call them on null. Keys are reference counted: this gives up one reference, so a borrowed
// pointer needs its own reference before it is wrapped.
struct EvpPkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct EvpPkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct EvpCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
// Meant for a cipher obtained by EVP_CIPHER_fetch; on a built-in one such as EVP_aes_256_gcm() the
// call does nothing.
struct EvpCipherFree {
    void operator()(EVP_CIPHER* p) const { EVP_CIPHER_free(p); }
};
struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct EvpKdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct EvpKdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
// Each SSL made from the context holds a reference of its own, so a connection may outlive this
// owner.
struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};

using EvpPkey = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using EvpPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxFree>;
using EvpCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree>;
using EvpCipher = std::unique_ptr<EVP_CIPHER, EvpCipherFree>;
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;
using EvpKdf = std::unique_ptr<EVP_KDF, EvpKdfFree>;
using EvpKdfCtx = std::unique_ptr<EVP_KDF_CTX, EvpKdfCtxFree>;
using X509Cert = std::unique_ptr<X509, X509Free>;
using SslCtx = std::unique_ptr<SSL_CTX, SslCtxFree>;
