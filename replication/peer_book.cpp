// The peer sections of the settings file read into entries and written back.
#include "replication/peer_book.h"

#include "core/ini_file.h"
#include "core/text.h"

#include <algorithm>

namespace {

// The section names are part of the file's format: every read and write below goes through these
// constants, so changing one leaves entries already saved under the old name unread.
const char kPartners[] = "NetPartners";
const char kGrants[] = "NetGrants";
const char kRequests[] = "NetRequests";
const char kBlocks[] = "Gesperrt";

// The items of a ";" list, each trimmed of blanks and tabs; empty items stay.
std::vector<std::string> PeerItems(const std::string& value) {
    // The list is never empty: "" gives one empty item, and "a; b;" gives "a", "b" and "".
    // renamePeer relies on that when it uses items[0] without a size check.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t semi = value.find(';', start);
        items.push_back(
            TrimSpace(value.substr(start, semi == std::string::npos ? std::string::npos : semi - start), " \t"));
        if (semi == std::string::npos) break;
        // After a trailing ";" start equals the length of value, which find and substr both
        // accept, so the last item comes out empty.
        start = semi + 1;
    }
    return items;
}

// Lets an entry with fewer items than its section keeps be read without a size check at each call.
std::string PeerItem(const std::vector<std::string>& items, size_t i) { return i < items.size() ? items[i] : ""; }

// Empty items are written too, so that those behind them keep their position: "id", "" and "fp"
// become "id; ; fp" and read back as the same three. Nothing is cleaned here; an item with a ";"
// in it would read back as two.
std::string JoinPeerItems(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += "; ";
        text += items[i];
    }
    return text;
}

// Only blanks and tabs count as nothing. A value of bare separators is not blank, so a grant
// written without name and fingerprint ("; ") still grants.
bool Blank(const std::string& value) { return value.find_first_not_of(" \t") == std::string::npos; }

KbPeer PartnerEntry(const std::string& host, const std::string& value) {
    const std::vector<std::string> items = PeerItems(value);
    KbPeer peer;
    peer.key = host;
    peer.identity = PeerItem(items, 0);
    peer.name = PeerItem(items, 1);
    peer.fingerprint = PeerItem(items, 2);
    return peer;
}

// What follows name and fingerprint in an entry keyed by an identity.
enum class Tail { None, AddressAndTime, Time };

// Compared as text, not by pointer. A section not named here, such as the grants, gets no tail.
Tail TailOf(const char* section) {
    const std::string name = section;
    return name == kRequests ? Tail::AddressAndTime : name == kBlocks ? Tail::Time : Tail::None;
}

// Fills key and identity even when value is empty, so a lookup of a missing entry gives the
// identity with every other field empty. The third item depends on the section: in "Ann; fp; x" x
// is the address of a request but the time of a block.
KbPeer IdentityEntry(const char* section, const std::string& identity, const std::string& value) {
    const std::vector<std::string> items = PeerItems(value);
    KbPeer peer;
    peer.key = peer.identity = identity;
    peer.name = PeerItem(items, 0);
    peer.fingerprint = PeerItem(items, 1);
    switch (TailOf(section)) {
    case Tail::AddressAndTime:
        peer.address = PeerItem(items, 2);
        peer.time = PeerItem(items, 3);
        break;
    case Tail::Time:
        peer.time = PeerItem(items, 2);
        break;
    case Tail::None:
        break;
    }
    return peer;
}

std::vector<KbPeer> IdentityEntries(const IniFile& settings, const char* section) {
    std::vector<KbPeer> out;
    for (const auto& [key, value] : settings.entries(section)) out.push_back(IdentityEntry(section, key, value));
    return out;
}

}  // namespace

std::vector<KbPeer> KbPeerBook::partners() const {
    std::vector<KbPeer> out;
    for (const auto& [key, value] : settings_.entries(kPartners)) out.push_back(PartnerEntry(key, value));
    return out;
}

// Walks the lines itself, because a get with "" as its default could not tell a missing host from
// one whose value is empty. The first matching line wins, and out stays untouched when none does.
bool KbPeerBook::partner(const std::string& host, KbPeer& out) const {
    for (const IniFile::Line& line : settings_.lines) {
        if (line.key.empty() || line.section != kPartners || line.key != host) continue;
        out = PartnerEntry(line.key, line.value);
        return true;
    }
    return false;
}

std::string KbPeerBook::expectedIdentity(const std::string& host) const {
    KbPeer peer;
    return partner(host, peer) ? peer.identity : std::string();
}

bool KbPeerBook::knowsPartner(const std::string& host, const std::string& identity) const {
    // An empty identity is not compared; otherwise it would match every partner that has none
    // remembered yet.
    for (const KbPeer& peer : partners())
        if (peer.key == host || (!identity.empty() && peer.identity == identity)) return true;
    return false;
}

void KbPeerBook::setPartner(const std::string& host, const std::string& identity, const std::string& name,
                            const std::string& fingerprint) {
    // The item order is the one PartnerEntry reads by position. The whole value is replaced, name
    // and fingerprint included.
    settings_.set(kPartners, IniCleanValue(host),
                  JoinPeerItems({IniCleanValue(identity), IniCleanValue(name), IniCleanValue(fingerprint)}));
}

bool KbPeerBook::rememberPartner(const std::string& host, const std::string& identity, const std::string& name,
                                 const std::string& fingerprint) {
    // An identity once remembered is not replaced here, not even by the same one, which also
    // returns false. setPartner is the way to overwrite it.
    if (identity.empty() || !expectedIdentity(host).empty()) return false;
    setPartner(host, identity, name, fingerprint);
    return true;
}

std::vector<KbPeer> KbPeerBook::grants() const { return IdentityEntries(settings_, kGrants); }

bool KbPeerBook::granted(const std::string& identity) const { return !Blank(settings_.get(kGrants, identity, "")); }

std::set<std::string> KbPeerBook::grantedIdentities() const {
    std::set<std::string> out;
    // Uses the same test as granted, so both agree on which entries count.
    for (const auto& [key, value] : settings_.entries(kGrants))
        if (!Blank(value)) out.insert(key);
    return out;
}

void KbPeerBook::grant(const std::string& identity, const std::string& name, const std::string& fingerprint) {
    if (!settings_.get(kGrants, identity, "").empty()) return;
    settings_.set(kGrants, IniCleanValue(identity), JoinPeerItems({IniCleanValue(name), IniCleanValue(fingerprint)}));
}

void KbPeerBook::removeGrant(const std::string& identity) { settings_.remove(kGrants, identity); }

std::vector<KbPeer> KbPeerBook::requests() const { return IdentityEntries(settings_, kRequests); }

KbPeer KbPeerBook::request(const std::string& identity) const {
    return IdentityEntry(kRequests, identity, settings_.get(kRequests, identity, ""));
}

void KbPeerBook::addRequest(const std::string& identity, const std::string& name, const std::string& fingerprint,
                            const std::string& address, const std::string& time) {
    // The entry is stored under the cleaned identity, so the loop below has to compare with that
    // form to recognise it.
    const std::string key = IniCleanValue(identity);
    settings_.set(kRequests, key,
                  JoinPeerItems({IniCleanValue(name), IniCleanValue(fingerprint), IniCleanValue(address), time}));
    std::vector<KbPeer> kept = requests();
    if (kept.size() <= kMaxRequests) return;
    // Oldest first by their time (KbNow texts sort as the times do; an entry
    // without one counts as oldest), in file order among equal times.
    std::stable_sort(kept.begin(), kept.end(), [](const KbPeer& a, const KbPeer& b) { return a.time < b.time; });
    // With 52 entries the surplus is 2, and the two oldest go.
    size_t surplus = kept.size() - kMaxRequests;
    for (const KbPeer& old : kept) {
        if (surplus == 0) break;
        // The request just written stays even if its time sorts first; the next oldest goes in its
        // place.
        if (old.identity == key) continue;
        settings_.remove(kRequests, old.identity);
        --surplus;
    }
}

void KbPeerBook::removeRequest(const std::string& identity) { settings_.remove(kRequests, identity); }

std::vector<KbPeer> KbPeerBook::blocks() const { return IdentityEntries(settings_, kBlocks); }

bool KbPeerBook::blocked(const std::string& identity) const { return !Blank(settings_.get(kBlocks, identity, "")); }

// An identity without a block comes back with an empty name, fingerprint and time; blocked tells
// whether there is one.
KbPeer KbPeerBook::block(const std::string& identity) const {
    return IdentityEntry(kBlocks, identity, settings_.get(kBlocks, identity, ""));
}

void KbPeerBook::setBlock(const std::string& identity, const std::string& name, const std::string& fingerprint,
                          const std::string& time) {
    settings_.set(kBlocks, IniCleanValue(identity),
                  JoinPeerItems({IniCleanValue(name), IniCleanValue(fingerprint), time}));
}

void KbPeerBook::removeBlock(const std::string& identity) { settings_.remove(kBlocks, identity); }

bool KbPeerBook::renamePeer(const std::string& identity, const std::string& newName, std::string& oldName) {
    // Cleared first, so that it is empty whenever nothing changed. It can also be empty after a
    // change, when the name replaced was itself empty.
    oldName.clear();
    // The name comes from the peer: without the cleaning a line break in it
    // would add lines of the peer's choosing to the settings (a grant, say),
    // and a ";" would add list items.
    const std::string name = TrimSpace(IniCleanValue(newName), " \t");
    // An empty identity would match the partner entries that remember none and rename them all.
    if (identity.empty() || name.empty()) return false;
    bool changed = false;

    const std::string grant = settings_.get(kGrants, identity, "");
    if (!Blank(grant)) {
        std::vector<std::string> items = PeerItems(grant);
        // Only the name is exchanged; the items after it are joined back as they were read. An
        // equal name writes nothing and does not count as a change.
        if (items[0] != name) {
            oldName = items[0];
            items[0] = name;
            settings_.set(kGrants, identity, JoinPeerItems(items));
            changed = true;
        }
    }
    // A partner entry keeps every item it has; one that names only the
    // identity has no name to change.
    for (const auto& [host, value] : settings_.entries(kPartners)) {
        std::vector<std::string> items = PeerItems(value);
        // The size test comes first because items[1] is read after it. For identity "id1", "id1;
        // Old; fp" becomes "id1; New; fp", while "id1" alone is passed over.
        if (items.size() < 2 || items[0] != identity || items[1] == name) continue;
        // The grant's old name takes precedence, then that of the first partner entry changed that
        // had one.
        if (oldName.empty()) oldName = items[1];
        items[1] = name;
        settings_.set(kPartners, host, JoinPeerItems(items));
        changed = true;
    }
    return changed;
}
