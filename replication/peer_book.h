// The book of peers the settings file keeps: the partners this computer
// replicates with ([NetPartners]: host → identity; name; fingerprint), the
// identities it grants ([NetGrants]: identity → name; fingerprint), the
// requests of those it does not ([NetRequests]: identity → name;
// fingerprint; address; time) and the identities blocked on it ("Gesperrt":
// identity → name; fingerprint; time). A value is a ";" list: read, every
// item is trimmed of blanks and tabs and a missing one reads as empty;
// written, the items are joined by "; " after whatever came from outside
// (names, fingerprints, addresses, hosts) is cleaned with IniCleanValue, so
// that no text of a peer adds lines or items of its own. The book changes the
// settings in memory; saving them is the caller's.
#pragma once

#include <set>
#include <string>
#include <vector>

class IniFile;

// One entry of a peer section; the fields a section does not keep stay empty.
struct KbPeer {
    std::string key;       // the host (partners) or the identity uuid
    std::string identity;  // partners: the host's remembered identity ("" none yet); else the key
    std::string name;
    std::string fingerprint;
    std::string address;  // requests: where the peer connected from
    std::string time;     // requests: when it asked; blocks: since when (KbNow)
};

class KbPeerBook {
public:
    explicit KbPeerBook(IniFile& settings) : settings_(settings) {}

    // ---- [NetPartners]
    // Every entry in file order.
    std::vector<KbPeer> partners() const;
    // The entry under exactly that host; false when there is none (an entry
    // with an empty value is one: a host known without its identity).
    bool partner(const std::string& host, KbPeer& out) const;
    // The identity the host must show; empty when none is remembered.
    std::string expectedIdentity(const std::string& host) const;
    // Whether an entry has the host as key or remembers the identity.
    bool knowsPartner(const std::string& host, const std::string& identity) const;
    void setPartner(const std::string& host, const std::string& identity, const std::string& name,
                    const std::string& fingerprint);
    // Trust on first use: when the host has no entry, or one that remembers
    // no identity yet, it remembers this one. True when it wrote.
    bool rememberPartner(const std::string& host, const std::string& identity, const std::string& name,
                         const std::string& fingerprint);

    // ---- [NetGrants]
    // Every entry in file order, also those whose value is blank.
    std::vector<KbPeer> grants() const;
    // A grant is an entry whose value is not blank.
    bool granted(const std::string& identity) const;
    std::set<std::string> grantedIdentities() const;
    // Grants the identity unless it has a grant already (which stays as it is).
    void grant(const std::string& identity, const std::string& name, const std::string& fingerprint);
    void removeGrant(const std::string& identity);

    // ---- [NetRequests]
    // The newest requests kept: peers without a grant may connect as often,
    // under as many identities, as they like.
    static constexpr size_t kMaxRequests = 50;
    std::vector<KbPeer> requests() const;
    // The request of the identity; an entry without any text reads as none.
    KbPeer request(const std::string& identity) const;
    // A peer without a grant asked at `time` (KbNow): its entry is set anew,
    // and beyond kMaxRequests the oldest requests go.
    void addRequest(const std::string& identity, const std::string& name, const std::string& fingerprint,
                    const std::string& address, const std::string& time);
    void removeRequest(const std::string& identity);

    // ---- "Gesperrt" (the process-wide blocked set reads it: KbBlockedFromIni)
    std::vector<KbPeer> blocks() const;
    // A block is an entry whose value is not blank.
    bool blocked(const std::string& identity) const;
    KbPeer block(const std::string& identity) const;
    void setBlock(const std::string& identity, const std::string& name, const std::string& fingerprint,
                  const std::string& time);
    void removeBlock(const std::string& identity);

    // A peer announced a new name: its grant and the partner entries that
    // remember it take the name (cleaned, never empty). True when anything
    // changed; oldName receives the name replaced.
    bool renamePeer(const std::string& identity, const std::string& newName, std::string& oldName);

private:
    IniFile& settings_;
};
