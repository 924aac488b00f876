// The pulling side of the protocol against a scripted peer.
#include "net/channel.h"
#include "net/net_source.h"
#include "tests/net/link_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The other side: answers each request the source sends with a handler.
class ScriptedPeer {
public:
    using Handler = std::function<bool(Channel&, const nlohmann::json&, const std::string&)>;

    // Connects a pair, keeps the client's end for the source under test and answers on the
    // server's end from a thread. The handler gets each request with its payload. It returns false
    // to end the conversation, as does a failed send through Ok or Err. What it captures by
    // reference is used on that thread, so it must be declared before the peer.
    explicit ScriptedPeer(Handler handler) : handler_(std::move(handler)) {
        pair_ = ConnectPair(NewIdentity("Peer"), NewIdentity("Puller"));
        EXPECT_TRUE(pair_.server && pair_.client);
        client_ = std::make_unique<Channel>(pair_.client.get());
        thread_ = std::thread([this] {
            Channel ch(pair_.server.get());
            for (;;) {
                nlohmann::json h;
                std::string p, e;
                if (!ch.recv(h, p, e) || !handler_(ch, h, p)) break;
            }
            // A peer that gives up closes the connection.
            pair_.server->interrupt();
        });
    }
    ~ScriptedPeer() {
        // Both ends are interrupted before the join, because the thread may be blocked in
        // receiving or sending and would not end otherwise.
        pair_.client->interrupt();
        pair_.server->interrupt();
        thread_.join();
    }
    Channel& channel() { return *client_; }
    // Sources share the peer's one channel and do not own it, so they must not outlive the peer.
    NetSource source() { return NetSource(client_.get(), "db", "replica", "tavri://peer:7778", "Projekte (Peer)"); }

private:
    Handler handler_;
    ConnectedPair pair_;
    std::unique_ptr<Channel> client_;
    std::thread thread_;
};

// Returns whether the answer went out, which a handler passes on, so a lost connection ends the
// peer's loop.
bool Ok(Channel& ch, nlohmann::json h, const std::string& payload = "") {
    std::string e;
    // The header is a copy, so the caller's object stays unchanged. A caller passing {} hands over
    // a null value, which this assignment turns into an object.
    h["op"] = "ok";
    return ch.send(h, payload, e);
}

bool Err(Channel& ch, const std::string& message, const std::string& code = "") {
    nlohmann::json h = {{"op", "error"}, {"message", message}};
    // The code is left out when there is none. With kNetTooLarge the source asks again for less
    // instead of giving up.
    if (!code.empty()) h["code"] = code;
    std::string e;
    return ch.send(h, "", e);
}

// Sequence numbers run without gaps and the uuid repeats them: Entries(10, 11) gives 10 to 20 with
// uuid-10 to uuid-20.
std::vector<KbLogEntry> Entries(int64_t first, int64_t count) {
    std::vector<KbLogEntry> out;
    for (int64_t i = 0; i < count; ++i) out.push_back({first + i, "rev", "uuid-" + std::to_string(first + i)});
    return out;
}

}  // namespace

TEST(NetSource, LogEntryAtAcceptsOnlyFoundEntries) {
    ScriptedPeer peer([](Channel& ch, const nlohmann::json& h, const std::string&) {
        int64_t seq = h.value("seq", 0);
        if (seq == 3) return Ok(ch, {{"found", true}, {"seq", 3}, {"kind", "rev"}, {"uuid", "u3"}});
        if (seq == 4) return Ok(ch, {{"found", "ja"}});  // wrong type counts as not found
        if (seq == 5) return Err(ch, "nein");
        return Ok(ch, {{"found", false}, {"seq", 0}, {"kind", ""}, {"uuid", ""}});
    });
    NetSource src = peer.source();
    struct Case {
        int64_t seq;
        bool found;
    } cases[] = {{3, true}, {4, false}, {5, false}, {9, false}};
    for (const auto& c : cases) {
        // Filled with old values to show that an entry which is not found leaves the caller's one
        // untouched.
        KbLogEntry e{77, "alt", "alt"};
        EXPECT_EQ(src.logEntryAt(c.seq, e), c.found) << c.seq;
        if (c.found) {
            EXPECT_EQ(e.seq, 3);
            EXPECT_EQ(e.recordUuid, "u3");
        } else {
            EXPECT_EQ(e.kind, "alt");
        }
    }
}

TEST(NetSource, AnswersThatDoNotDecodeAreRefused) {
    std::string lastRecordsPayload;
    ScriptedPeer peer([&](Channel& ch, const nlohmann::json& h, const std::string& p) {
        std::string op = h.value("op", "");
        // Two valid entries followed by one byte too many: the answer as a whole is refused, not
        // cut to what decodes.
        if (op == "log_since") return Ok(ch, {}, NetEncodeLogEntries(Entries(1, 2)) + "x");
        if (op == "records") {
            lastRecordsPayload = p;
            // A request for no records has a payload of 4 bytes and gets a valid empty answer; any
            // longer request gets 4 bytes that don't decode. The length is given because the text
            // holds zero bytes, which would end it at once.
            return Ok(ch, {}, p.size() == 4 ? NetEncodeRecords({}) : std::string("\0\0\0\1", 4));
        }
        if (op == "blob_size") return h.value("id", "") == "da" ? Ok(ch, {{"size", 12}}) : Ok(ch, {{"size", -1}});
        return Err(ch, "unbekannt");
    });
    NetSource src = peer.source();
    std::vector<KbLogEntry> entries;
    std::string err;
    EXPECT_FALSE(src.logEntries(0, entries, err));
    EXPECT_EQ(err, "ungültiges Protokoll von tavri://peer:7778");

    std::vector<KbRecordData> records;
    // Even an empty list is sent to the peer, as the payload it noted shows.
    EXPECT_TRUE(src.exportRecords({}, records, err)) << err;
    EXPECT_EQ(lastRecordsPayload, std::string(4, '\0'));
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(src.exportRecords(Entries(1, 1), records, err));
    EXPECT_EQ(err, "ungültige Einträge von tavri://peer:7778");

    EXPECT_EQ(src.blobSize("da"), 12);
    EXPECT_EQ(src.blobSize("fehlt"), -1);
    EXPECT_EQ(src.databaseUuid(), "db");
    EXPECT_EQ(src.name(), "Projekte (Peer)");
}

TEST(NetSource, BrokenConnectionFailsEveryOperation) {
    // Gives up at the first request without answering, so the peer's thread closes the connection.
    ScriptedPeer peer([](Channel&, const nlohmann::json&, const std::string&) { return false; });
    NetSource src = peer.source();
    KbLogEntry e{1, "k", "u"};
    // Each operation has its own way to report the loss: false with the entry unchanged, -1 as
    // size, or false with an error text.
    EXPECT_FALSE(src.logEntryAt(1, e));
    EXPECT_EQ(e.kind, "k");
    EXPECT_EQ(src.blobSize("x"), -1);
    std::vector<KbLogEntry> entries;
    std::string err;
    EXPECT_FALSE(src.logEntries(0, entries, err));
    EXPECT_FALSE(err.empty());
    // The channel remembers that it is broken, so a caller can tell a lost connection from a
    // refusal by the peer.
    EXPECT_TRUE(peer.channel().broken);
}

TEST(NetSource, BlobStreamsIntoTheFileAndFailuresLeaveNone) {
    const std::string mib(1048576, 'm');
    ScriptedPeer peer([&](Channel& ch, const nlohmann::json& h, const std::string&) {
        std::string id = h.value("id", ""), e;
        // Lets the test ask something else after each blob, to see whether the channel is still in
        // step.
        if (h.value("op", "") == "log_at") return Ok(ch, {{"found", true}, {"seq", 1}, {"kind", "rev"}, {"uuid", "u"}});
        if (id == "leer") return Ok(ch, {{"size", 0}});
        if (id == "fehlt") return Err(ch, "BLOB fehlt: fehlt");
        // An error without a message; the source then has to supply a text of its own.
        if (id == "stumm") return ch.send({{"op", "error"}}, "", e);
        // Sends one chunk and then returns false, so the connection closes in the middle of the
        // stream.
        if (id == "abbruch") return ch.send({{"op", "chunk"}}, "halb", e) && false;
        // "zwei": 1 MiB and one byte in two chunks
        return ch.send({{"op", "chunk"}}, mib, e) && ch.send({{"op", "chunk"}}, "!", e) &&
               Ok(ch, {{"size", mib.size() + 1}});
    });
    TempDir dir;
    NetSource src = peer.source();
    struct Case {
        std::string id;
        std::string path;
        bool ok;
        std::string error;
        std::string content;
    } cases[] = {
        {"leer", dir.file("leer"), true, "", ""},
        {"zwei", dir.file("zwei"), true, "", mib + "!"},
        {"fehlt", dir.file("fehlt"), false, "BLOB fehlt: fehlt", ""},
        {"stumm", dir.file("stumm"), false, "BLOB nicht erhalten", ""},
        // The stream is still read to its end, so the next request works.
        {"zwei", dir.file("nicht/da"), false, "BLOB nicht gespeichert: " + dir.file("nicht/da"), ""},
    };
    for (const auto& c : cases) {
        // Puts an old file at the target of the refused blob. After the failure it must be gone
        // too, so nobody takes it for the blob that was asked for.
        WriteFileBytes(dir.file("fehlt"), "alt");
        std::string err;
        EXPECT_EQ(src.exportBlob(c.id, c.path, err), c.ok) << c.id << ": " << err;
        if (c.ok) {
            EXPECT_EQ(ReadFileBytes(c.path), c.content);
        } else {
            EXPECT_EQ(err, c.error);
            EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
        }
        KbLogEntry e;
        // Asked after successes and failures alike: leftover chunks of the blob would be read as
        // the answer here.
        EXPECT_TRUE(src.logEntryAt(1, e)) << c.id;
    }
    std::string err;
    // Kept out of the table because the connection is lost with it, and no further request could
    // be answered.
    EXPECT_FALSE(src.exportBlob("abbruch", dir.file("abbruch"), err));
    EXPECT_FALSE(std::filesystem::exists(dir.file("abbruch")));
    EXPECT_TRUE(peer.channel().broken);
}

TEST(NetSource, EndlessBlobStreamIsCutAtItsBound) {
    const std::string mib(1048576, 'z');
    // Counted on the peer's thread and read on this one.
    std::atomic<int> sent{0};
    ScriptedPeer peer([&](Channel& ch, const nlohmann::json&, const std::string&) {
        std::string e;
        // Never ends on its own: only the puller giving up stops it.
        while (ch.send({{"op", "chunk"}}, mib, e)) ++sent;
        return false;
    });
    TempDir dir;
    NetSource src = peer.source();
    std::string err;
    // The bound is 512 MiB. This stream has no end to read to, so the source breaks the channel
    // instead, which makes the peer's send fail and ends its loop.
    EXPECT_FALSE(src.exportBlob("sha256:x", dir.file("blob"), err));
    EXPECT_EQ(err, "BLOB größer als 512 MiB: sha256:x");
    EXPECT_TRUE(peer.channel().broken);
    EXPECT_FALSE(std::filesystem::exists(dir.file("blob")));
    // Every chunk is 1 MiB, so at least 512 must have gone out. The exact number varies with what
    // was on its way when the source gave up.
    EXPECT_GE(sent.load(), 512);
}

TEST(NetSource, LargeAnswersAreAskedForInSmallerParts) {
    // A peer that can answer at most 3 records or 4 log entries at a time.
    std::vector<KbLogEntry> log = Entries(10, 11);
    std::vector<size_t> recordRequests;
    ScriptedPeer peer([&](Channel& ch, const nlohmann::json& h, const std::string& p) {
        std::string op = h.value("op", "");
        if (op == "log_since") {
            // A limit of 0 or none at all means every entry after the given one.
            int64_t after = h.value("after", int64_t(0)), limit = h.value("limit", int64_t(0));
            std::vector<KbLogEntry> out;
            for (const auto& e : log)
                if (e.seq > after && (limit == 0 || static_cast<int64_t>(out.size()) < limit)) out.push_back(e);
            if (out.size() > 4) return Err(ch, "zu groß", kNetTooLarge);
            return Ok(ch, {}, NetEncodeLogEntries(out));
        }
        std::vector<KbLogEntry> wanted;
        NetDecodeLogEntries(p, wanted);
        recordRequests.push_back(wanted.size());
        if (wanted.size() > 3) return Err(ch, "zu groß", kNetTooLarge);
        std::vector<KbRecordData> recs;
        for (const auto& w : wanted) recs.push_back({w.kind, w.recordUuid, {{"body", "b"}}, {}});
        return Ok(ch, {}, NetEncodeRecords(recs));
    });
    NetSource src = peer.source();
    std::vector<KbLogEntry> entries;
    std::string err;
    // Entries 13 to 20 follow 12. These 8 are more than the peer sends at once, so they arrive in
    // parts and must be joined in order, without a gap or a repeat.
    ASSERT_TRUE(src.logEntries(12, entries, err)) << err;
    ASSERT_EQ(entries.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].seq, static_cast<int64_t>(13 + i));

    std::vector<KbRecordData> records;
    ASSERT_TRUE(src.exportRecords(entries, records, err)) << err;
    ASSERT_EQ(records.size(), entries.size());
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].uuid, entries[i].recordUuid);
    // Each refused request is halved and the first half is finished before the second: 8 is
    // refused, then 4, then 2 and 2 succeed; the other 4 is refused and split the same way. This
    // keeps the records in the order of the entries.
    EXPECT_EQ(recordRequests, (std::vector<size_t>{8, 4, 2, 2, 4, 2, 2}));

    // Even one entry too large for a message ends the request with the reason.
    log = Entries(1, 1);
    // Refuses whatever it is asked. A single entry can't be halved, so the source must stop there
    // and pass on the peer's reason instead of asking forever.
    ScriptedPeer stubborn([](Channel& ch, const nlohmann::json&, const std::string&) {
        return Err(ch, "Antwort zu groß für eine Nachricht", kNetTooLarge);
    });
    NetSource s2 = stubborn.source();
    EXPECT_FALSE(s2.exportRecords(Entries(1, 1), records, err));
    EXPECT_EQ(err, "Antwort zu groß für eine Nachricht");
    EXPECT_FALSE(s2.logEntries(0, entries, err));
    EXPECT_EQ(err, "Antwort zu groß für eine Nachricht");
    // A refusal is a complete answer, so the connection remains usable.
    EXPECT_FALSE(stubborn.channel().broken);
}

TEST(NetSource, RecordsOfTheEntriesThatFollowAreAskedForEarly) {
    // The peer answers every request for records, but refuses the group
    // with entry 185, and notes each request as it arrives.
    const std::vector<KbLogEntry> log = Entries(1, 200);
    // Guards asked, which the peer's thread fills while the test reads it.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<int64_t, size_t>> asked;  // first sequence number and count of each request
    ScriptedPeer peer([&](Channel& ch, const nlohmann::json& h, const std::string& p) {
        const std::string op = h.value("op", "");
        if (op == "log_since") return Ok(ch, {}, NetEncodeLogEntries(log));
        if (op == "log_at")
            return Ok(ch, {{"found", true}, {"seq", h.value("seq", 0)}, {"kind", "rev"}, {"uuid", "u"}});
        std::vector<KbLogEntry> wanted;
        NetDecodeLogEntries(p, wanted);
        {
            // The request is noted before it is answered, so once an answer has arrived its
            // request is counted. The lock ends before the answer is sent.
            std::lock_guard<std::mutex> held(mutex);
            asked.emplace_back(wanted.empty() ? 0 : wanted.front().seq, wanted.size());
        }
        arrived.notify_all();
        std::vector<KbRecordData> recs;
        for (const auto& w : wanted) {
            // One missing entry refuses the whole group it is in, here the entries 181 to 190.
            if (w.seq == 185) return Err(ch, "Eintrag fehlt: " + w.recordUuid);
            recs.push_back({w.kind, w.recordUuid, {{"body", "Text " + w.recordUuid}}, {}});
        }
        return Ok(ch, {}, NetEncodeRecords(recs));
    });
    // Requests the peer has seen, waiting for that many to arrive (for less
    // than the peer waits for the next request).
    auto seen = [&](size_t count) {
        std::unique_lock<std::mutex> held(mutex);
        // The condition is checked before waiting, so requests that have already arrived are not
        // missed. On a timeout the real number is returned and the comparison at the caller fails
        // with it; so does a number that is too high.
        arrived.wait_for(held, std::chrono::seconds(4), [&] { return asked.size() >= count; });
        return asked.size();
    };
    NetSource src = peer.source();
    std::vector<KbLogEntry> page;
    std::string err;
    // Tells the source which entries follow, which it needs for asking early.
    ASSERT_TRUE(src.logPage(0, 200, page, err)) << err;

    struct Step {
        size_t from, count;  // the entries the pull asks for
        bool ok;
        size_t seenAfter;  // requests the peer has had by then
    } steps[] = {
        // The group after the first is asked for before the pull asks.
        {0, 20, true, 2},
        // Each answer taken early lets one more go on its way.
        {20, 20, true, 4},
        {40, 20, true, 6},
        // Other entries than those asked for early: the early answers are
        // read and dropped, the entries asked for as usual.
        {150, 10, true, 8},
        {160, 10, true, 10},
        {170, 10, true, 11},
        // An early request the peer refused is asked for again and fails
        // with the peer's reason.
        {180, 10, false, 12},
    };
    for (const Step& step : steps) {
        // Positions count from 0 and sequence numbers from 1, so a step from 180 with 10 entries
        // asks for 181 to 190.
        const std::vector<KbLogEntry> entries(log.begin() + static_cast<std::ptrdiff_t>(step.from),
                                              log.begin() + static_cast<std::ptrdiff_t>(step.from + step.count));
        std::vector<KbRecordData> records;
        EXPECT_EQ(src.exportRecords(entries, records, err), step.ok) << step.from << ": " << err;
        if (step.ok) {
            ASSERT_EQ(records.size(), entries.size()) << step.from;
            for (size_t i = 0; i < records.size(); ++i) {
                // Checks each record against its entry, since an early answer handed out for the
                // wrong group would have the right size but other uuids.
                EXPECT_EQ(records[i].uuid, entries[i].recordUuid) << step.from;
                EXPECT_EQ(records[i].fields["body"], "Text " + entries[i].recordUuid) << step.from;
            }
        } else {
            EXPECT_EQ(err, "Eintrag fehlt: uuid-185");
        }
        EXPECT_EQ(seen(step.seenAfter), step.seenAfter) << step.from;
        // Any other request meanwhile gets its own answer.
        KbLogEntry e;
        // Early answers may still be due on the same channel. They have to be read before this one
        // and kept for the pull, or the next step would miss them.
        EXPECT_TRUE(src.logEntryAt(7, e)) << step.from;
        EXPECT_EQ(e.seq, 7) << step.from;
    }
    // The group size follows the current request, 20 and later 10. Jumping to 151 drops the
    // answers for 61, 81 and 101. The group from 181 appears twice, once early and once after the
    // refusal. The one from 191 reaches the end of the log, so nothing follows it.
    EXPECT_EQ(asked, (std::vector<std::pair<int64_t, size_t>>{{1, 20},
                                                              {21, 20},
                                                              {41, 20},
                                                              {61, 20},
                                                              {81, 20},
                                                              {101, 20},
                                                              {151, 10},
                                                              {161, 10},
                                                              {171, 10},
                                                              {181, 10},
                                                              {191, 10},
                                                              {181, 10}}));
    // What is still on its way when the pull ends is read then: the channel
    // answers the next request with its own answer.
    src.pullEnded();
    ASSERT_TRUE(src.logPage(0, 200, page, err)) << err;
    std::vector<KbRecordData> records;
    ASSERT_TRUE(src.exportRecords(std::vector<KbLogEntry>(log.begin(), log.begin() + 20), records, err)) << err;
    // The 12 requests from before, the one for entries 1 to 20 and an early one for the group
    // after it.
    EXPECT_EQ(seen(14), 14u);
    src.pullEnded();
    nlohmann::json reply;
    std::string payload;
    // Goes past the source straight to the channel. Without pullEnded() the answer to the early
    // request would still be waiting there and would be taken for this one.
    ASSERT_TRUE(peer.channel().request({{"op", "log_at"}, {"seq", 9}}, "", reply, payload, err)) << err;
    EXPECT_EQ(reply.value("seq", 0), 9);
}
