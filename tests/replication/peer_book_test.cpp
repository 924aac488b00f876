// The book of peers over the settings file: what it reads from each peer
// section, that writing back what it read leaves a file as the program wrote
// it byte for byte, the exact text every change writes, and that no text of a
// peer can add lines or items of its own.
#include "replication/peer_book.h"

#include "core/ini_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The two identities stand for $P and $O in the texts below. They differ, so a test can tell an
// entry found by its identity from one found by its host or name.
const char kPeer[] = "0f0e0d0c-0b0a-4908-8706-050403020100";
const char kOther[] = "1f1e1d1c-1b1a-4918-9716-151413121110";

// Parses the text in memory, without a file. A KbPeerBook writes its changes into the IniFile it
// was given, so a test keeps this object in a variable for as long as its book and then reads the
// result from it.
IniFile Settings(const std::string& text) {
    IniFile ini;
    ini.parse(text);
    return ini;
}

std::string P(const std::string& text) {
    std::string out = text;
    // The search starts again from the front after each replacement. That ends because neither
    // identity contains a "$"; one with "$P" in it would loop forever.
    for (size_t at = out.find("$P"); at != std::string::npos; at = out.find("$P")) out.replace(at, 2, kPeer);
    for (size_t at = out.find("$O"); at != std::string::npos; at = out.find("$O")) out.replace(at, 2, kOther);
    return out;
}

// Every entry the book reads goes back through its own writer (a grant
// stands until it is removed).
void WriteBack(KbPeerBook& book) {
    for (const KbPeer& p : book.partners()) book.setPartner(p.key, p.identity, p.name, p.fingerprint);
    // The list is taken before the first removal, since the loop that grants again would otherwise
    // find the section empty. All removals come first because grant() leaves a standing entry as
    // it is, and its writer would then go untested.
    const std::vector<KbPeer> grants = book.grants();
    for (const KbPeer& p : grants) book.removeGrant(p.identity);
    for (const KbPeer& p : grants) book.grant(p.identity, p.name, p.fingerprint);
    for (const KbPeer& p : book.requests()) book.addRequest(p.identity, p.name, p.fingerprint, p.address, p.time);
    for (const KbPeer& p : book.blocks()) book.setBlock(p.identity, p.name, p.fingerprint, p.time);
}

// Files as the program writes them, with the user's comments and other
// sections around the peer sections.
TEST(KbPeerBook, WhatItReadsGoesBackByteForByte) {
    // Beside the empty file, these hold the spellings a writer could easily lose: a host with a
    // port, the space after "Bert; " when the fingerprint is empty, a name equal to the identity,
    // blank lines between sections, and a comment between two blocks, which has to keep its place.
    const char* texts[] = {
        "",
        "; Tavri\n[KnowledgeBase]\nFolder=kbs\n\n[NetPartners]\n"
        "10.0.0.5=$P; Rizi; 1a2b 3c4d 5e6f 7a8b 9c0d 1e2f 3a4b 5c6d\n"
        "rechner:7778=$O; Bert; 0000 1111 2222 3333 4444 5555 6666 7777\n\n[Window]\nWidth=900\n",
        "[NetGrants]\n$P=Rizi; 1a2b 3c4d\n$O=Bert; \n\n[NetRequests]\n$O=Bert; ffff 0000; 10.0.0.9; "
        "2026-12-01T10:00:00.000Z\n",
        "[Gesperrt]\n$P=Rizi; 1a2b; 2026-11-30T08:15:00.123Z\n; ein Kommentar bleibt\n$O=$O; ; \n",
    };
    for (const char* raw : texts) {
        const std::string text = P(raw);
        IniFile ini = Settings(text);
        KbPeerBook book(ini);
        WriteBack(book);
        EXPECT_EQ(ini.text(), text);
    }
}

TEST(KbPeerBook, ReadsEachSectionsItemsTrimmedAndMissingOnesEmpty) {
    // The spacing is deliberately uneven and the item counts vary. "h1= $P ;Rizi;" ends in an
    // empty fingerprint, h2 has no value at all, the request carries a fifth item, "mehr", that
    // must not disturb the fourth, and the block has nothing but its time.
    IniFile ini =
        Settings(P("[NetPartners]\nh1= $P ;Rizi;\nh2=\nh3=$O\n"
                   "[NetGrants]\n$P=Rizi\n$O=   \n"
                   "[NetRequests]\n$O=Bert;fp; 10.0.0.9 ;2026-12-01T10:00:00Z;mehr\n"
                   "[Gesperrt]\n$P=;;2026-11-30T08:15:00Z\n"));
    KbPeerBook book(ini);
    const std::vector<KbPeer> partners = book.partners();
    ASSERT_EQ(partners.size(), 3u);
    EXPECT_EQ(partners[0].key, "h1");
    EXPECT_EQ(partners[0].identity, kPeer);
    EXPECT_EQ(partners[0].name, "Rizi");
    EXPECT_EQ(partners[0].fingerprint, "");
    EXPECT_EQ(book.expectedIdentity("h1"), kPeer);
    EXPECT_EQ(book.expectedIdentity("h3"), kOther);
    // An unlisted host yields an empty identity rather than an error, so a caller who must know
    // whether the host is listed asks partner() instead.
    EXPECT_EQ(book.expectedIdentity("unbekannt"), "");

    KbPeer found;
    EXPECT_TRUE(book.partner("h2", found)) << "an entry without a value is a known host";
    EXPECT_EQ(found.identity, "");
    EXPECT_FALSE(book.partner("unbekannt", found));
    // A peer is known by its host or by an identity remembered under another host: "anderswo" is
    // not listed, but kOther stands under h3. An empty identity must not count as a match with the
    // empty one of h2, or every unlisted host without an identity would be known.
    EXPECT_TRUE(book.knowsPartner("h2", ""));
    EXPECT_TRUE(book.knowsPartner("anderswo", kOther));
    EXPECT_FALSE(book.knowsPartner("anderswo", ""));

    EXPECT_TRUE(book.granted(kPeer));
    EXPECT_FALSE(book.granted(kOther)) << "a blank value grants nothing";
    EXPECT_EQ(book.grantedIdentities(), std::set<std::string>{kPeer});
    // The list still contains the blank entry of kOther, so its size is not the number of peers
    // allowed in; granted() and grantedIdentities() leave that entry out.
    EXPECT_EQ(book.grants().size(), 2u);

    const KbPeer request = book.request(kOther);
    EXPECT_EQ(request.name, "Bert");
    EXPECT_EQ(request.address, "10.0.0.9");
    EXPECT_EQ(request.time, "2026-12-01T10:00:00Z");
    // Without a request from this identity the result is an empty peer.
    EXPECT_EQ(book.request(kPeer).name, "");

    // The block holds although name and fingerprint are empty.
    EXPECT_TRUE(book.blocked(kPeer));
    EXPECT_EQ(book.block(kPeer).time, "2026-11-30T08:15:00Z");
    EXPECT_FALSE(book.blocked(kOther));
}

// Each change writes what the window and the headless modes always wrote.
TEST(KbPeerBook, EachChangeWritesItsText) {
    const std::string time = "2026-12-01T10:00:00.000Z";
    // Each case parses "before", applies "change" and compares the whole text with "after", so a
    // stray blank line or a moved section fails too.
    const struct {
        const char* what;
        std::string before;
        std::function<void(KbPeerBook&)> change;
        std::string after;
    } cases[] = {
        {"a request", "", [&](KbPeerBook& b) { b.addRequest(kPeer, "Rizi", "ab cd", "10.0.0.5", time); },
         P("[NetRequests]\n$P=Rizi; ab cd; 10.0.0.5; ") + time + "\n"},
        {"a request again", P("[NetRequests]\n$P=Alt; x; y; z\n"),
         [&](KbPeerBook& b) { b.addRequest(kPeer, "Rizi", "ab cd", "10.0.0.5", time); },
         P("[NetRequests]\n$P=Rizi; ab cd; 10.0.0.5; ") + time + "\n"},
        {"a grant", P("[NetRequests]\n$P=Rizi; ab cd; 10.0.0.5; t\n"),
         [](KbPeerBook& b) {
             // Accepting a request takes two calls, as grant() does not remove the request. The
             // emptied [NetRequests] keeps its header, and the new section follows after a blank
             // line.
             b.grant(kPeer, "Rizi", "ab cd");
             b.removeRequest(kPeer);
         },
         P("[NetRequests]\n\n[NetGrants]\n$P=Rizi; ab cd\n")},
        {"a grant that stands", P("[NetGrants]\n$P=Rizi\n"), [](KbPeerBook& b) { b.grant(kPeer, "Anders", "x"); },
         P("[NetGrants]\n$P=Rizi\n")},
        {"a block", P("[NetGrants]\n$P=Rizi; ab cd\n"),
         [&](KbPeerBook& b) {
             // Blocking likewise leaves the grant to be removed separately. Here no request
             // exists, and removing it must not create a [NetRequests] section.
             b.setBlock(kPeer, "Rizi", "ab cd", time);
             b.removeGrant(kPeer);
             b.removeRequest(kPeer);
         },
         P("[NetGrants]\n\n[Gesperrt]\n$P=Rizi; ab cd; ") + time + "\n"},
        {"a block lifted", P("[Gesperrt]\n$P=Rizi; ab cd; t\n[Window]\nWidth=1\n"),
         [](KbPeerBook& b) { b.removeBlock(kPeer); }, "[Gesperrt]\n[Window]\nWidth=1\n"},
        {"a found host added", "[NetPartners]\n",
         [](KbPeerBook& b) { b.setPartner("10.0.0.5:7778", kPeer, "Rizi", "ab cd"); },
         P("[NetPartners]\n10.0.0.5:7778=$P; Rizi; ab cd\n")},
        {"a new identity taken", P("[NetPartners]\nrechner=$O; Bert; x\n"),
         [](KbPeerBook& b) { b.setPartner("rechner", kPeer, "Rizi", "ab cd"); },
         P("[NetPartners]\nrechner=$P; Rizi; ab cd\n")},
        {"first use of a new host", "",
         [](KbPeerBook& b) { EXPECT_TRUE(b.rememberPartner("rechner", kPeer, "Rizi", "ab cd")); },
         P("[NetPartners]\nrechner=$P; Rizi; ab cd\n")},
        {"first use of a host known without identity", "[NetPartners]\nrechner=\n",
         [](KbPeerBook& b) { EXPECT_TRUE(b.rememberPartner("rechner", kPeer, "Rizi", "ab cd")); },
         P("[NetPartners]\nrechner=$P; Rizi; ab cd\n")},
        {"a remembered identity stays", P("[NetPartners]\nrechner=$O; Bert; x\n"),
         [](KbPeerBook& b) { EXPECT_FALSE(b.rememberPartner("rechner", kPeer, "Rizi", "ab cd")); },
         P("[NetPartners]\nrechner=$O; Bert; x\n")},
        {"no identity to remember", "[NetPartners]\nrechner=\n",
         [](KbPeerBook& b) { EXPECT_FALSE(b.rememberPartner("rechner", "", "Rizi", "ab cd")); },
         "[NetPartners]\nrechner=\n"},
    };
    for (const auto& c : cases) {
        IniFile ini = Settings(c.before);
        KbPeerBook book(ini);
        // The rememberPartner cases also check the returned value inside the change: true when an
        // identity was stored, false when one was already there or none was given.
        c.change(book);
        EXPECT_EQ(ini.text(), c.after) << c.what;
    }
}

TEST(KbPeerBook, ARenameReachesTheGrantAndThePartnersThatRememberThePeer) {
    // host3 has the same name under another identity, so a rename that matched by name would
    // wrongly change it. The grant lacks the space after ";": "Rizi;Laptop" becomes "Berta;
    // Laptop" when rewritten, so an unchanged spelling shows that nothing was written.
    const std::string text =
        P("[NetGrants]\n$P=Rizi;Laptop\n[NetPartners]\nhost1=$P; Rizi; ab cd\nhost2=$P\n"
          "host3=andere; Rizi\n");
    const struct {
        std::string name;
        bool changed;
        std::string oldName;
        std::string grant;
        std::string host1;
    } cases[] = {
        {"Berta", true, "Rizi", "Berta; Laptop", P("$P; Berta; ab cd")},
        {"Rizi", false, "", "Rizi;Laptop", P("$P; Rizi; ab cd")},
        {"", false, "", "Rizi;Laptop", P("$P; Rizi; ab cd")},
    };
    for (const auto& c : cases) {
        IniFile ini = Settings(text);
        // The filler shows that renamePeer sets oldName even when it changes nothing: for "Rizi"
        // and for the empty name it must come back empty.
        std::string oldName = "vorher";
        EXPECT_EQ(KbPeerBook(ini).renamePeer(kPeer, c.name, oldName), c.changed) << c.name;
        EXPECT_EQ(oldName, c.oldName) << c.name;
        EXPECT_EQ(ini.get("NetGrants", kPeer, ""), c.grant) << c.name;
        EXPECT_EQ(ini.get("NetPartners", "host1", ""), c.host1) << c.name;
        EXPECT_EQ(ini.get("NetPartners", "host2", ""), kPeer) << "one item is never changed";
        EXPECT_EQ(ini.get("NetPartners", "host3", ""), "andere; Rizi");
    }
}

// A name with line breaks must not write lines of its own (a grant for
// another identity, say), nor a ";" items of its own.
TEST(KbPeerBook, PeerTextsCannotInjectSettings) {
    TempDir dir;
    // The last name needs its explicit length of 5, because a string built from the literal alone
    // would end at the zero byte and be plain "Eve".
    const std::string names[] = {
        "Eve\n[NetGrants]\n" + std::string(kOther) + "=Eve",
        "Eve\r\n[NetGrants]\r\n" + std::string(kOther) + "=Eve",
        "Eve;Zweitname",
        std::string("Eve\0x", 5),
    };
    for (const std::string& name : names) {
        IniFile ini = Settings(P("[NetGrants]\n$P=Rizi\n[NetPartners]\nhost=$P; Rizi; fp\n"));
        KbPeerBook book(ini);
        std::string oldName, err;
        EXPECT_TRUE(book.renamePeer(kPeer, name, oldName));
        // kOther gets a request and a partner entry but no grant, so a grant found for it later
        // can only have come out of one of these texts.
        book.addRequest(kOther, name, name, name, "t");
        book.setPartner("neu", kOther, name, name);
        // Saving and loading is the point of the test: in memory a line break is still part of one
        // value, and it becomes a line of its own only when the file is parsed again.
        ASSERT_TRUE(ini.save(dir.file("tavri.ini"), err)) << err;
        IniFile reread;
        ASSERT_TRUE(reread.load(dir.file("tavri.ini")));
        KbPeerBook again(reread);
        EXPECT_FALSE(again.granted(kOther)) << name;
        EXPECT_EQ(reread.entries("NetGrants").size(), 1u) << name;
        // Just the beginning is compared, which leaves open what replaces the characters that may
        // not be written.
        EXPECT_EQ(again.grants()[0].name.rfind("Eve", 0), 0u) << name;
        EXPECT_EQ(again.grants()[0].fingerprint, "") << name;
        // The time is the fourth item. Were "Eve;Zweitname" written as it is for name and
        // fingerprint, those two would fill four items and "Zweitname" would be read as the time.
        EXPECT_EQ(again.request(kOther).time, "t") << name;
        KbPeer partner;
        ASSERT_TRUE(again.partner("neu", partner)) << name;
        EXPECT_EQ(partner.identity, kOther) << name;
        ASSERT_TRUE(again.partner("host", partner)) << name;
        EXPECT_EQ(partner.fingerprint, "fp") << name << ": the name added no item";
    }
}

}  // namespace
