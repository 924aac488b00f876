// Message framing over a connection and the payload codec.
#include "net/channel.h"
#include "tests/net/link_support.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// Takes ints so that values such as 0xff can be written without a narrowing error. Appending one
// char at a time keeps zero bytes, which a C string literal would end at.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Builds the expected wire form: header length, header, payload length, payload. The two lengths
// take four bytes each, so a frame is 8 bytes longer than its contents.
std::string Frame(const std::string& header, const std::string& payload) {
    std::string out;
    NetPutU32(out, static_cast<uint32_t>(header.size()));
    out += header;
    NetPutU32(out, static_cast<uint32_t>(payload.size()));
    return out + payload;
}

class ChannelTest : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use both
        // ends without checking them for null.
        pair = ConnectPair(NewIdentity("Server"), NewIdentity("Client"));
        ASSERT_TRUE(pair.server && pair.client) << pair.serverError << pair.clientError;
    }
    // Raw bytes from the client, read by a channel on the server.
    void sendRaw(const std::string& bytes) {
        std::string err;
        ASSERT_TRUE(pair.client->sendAll(bytes.data(), bytes.size(), err)) << err;
    }
    // Uses EXPECT because ASSERT macros need a function that returns void. After a failed read the
    // caller still gets n bytes, and its own comparison then fails as well.
    std::string readRaw(size_t n) {
        std::string out(n, '\0'), err;
        EXPECT_TRUE(pair.server->recvAll(out.data(), n, err)) << err;
        return out;
    }
    // Owns both ends of the connection. The channels in the tests get raw pointers from it, and as
    // locals of the test body they are gone before the fixture is.
    ConnectedPair pair;
};

}  // namespace

TEST_F(ChannelTest, MessagesAreFramedAsTheWireFormatSays) {
    Channel client(pair.client.get());
    std::string err;
    // "seq" is given first but "op" is expected first: nlohmann::json keeps object keys sorted, so
    // the bytes do not depend on the order at the call.
    ASSERT_TRUE(client.send({{"seq", 5}, {"op", "log_at"}}, "", err));
    const std::string header = "{\"op\":\"log_at\",\"seq\":5}";
    EXPECT_EQ(readRaw(8 + header.size()), Frame(header, ""));
    // An empty payload still sends its length. Skipping 4 bytes of header length and the header
    // itself leaves just those four zero bytes.
    EXPECT_EQ(Frame(header, "").substr(4 + header.size()), Bytes({0, 0, 0, 0}));

    ASSERT_TRUE(client.send({{"op", "chunk"}, {"name", "Müller"}}, std::string("a\0b", 3), err));
    const std::string expected = Frame("{\"name\":\"Müller\",\"op\":\"chunk\"}", std::string("a\0b", 3));
    EXPECT_EQ(readRaw(expected.size()), expected);
}

TEST_F(ChannelTest, ReceiveChecksLimitsAndHeaders) {
    const std::string peer = "127.0.0.1";
    // A header of exactly the limit is accepted.
    std::string big = "{\"op\":\"x\",\"p\":\"";
    // The 2 reserves room for the closing quote and brace, so prefix, filler and ending add up to
    // exactly kNetMaxHeader.
    big += std::string(kNetMaxHeader - big.size() - 2, 'a') + "\"}";
    ASSERT_EQ(big.size(), kNetMaxHeader);
    // Sent from a second thread because a frame this large may not fit into the socket buffers:
    // sending would then block until someone reads, and the reader is this thread.
    auto sending = std::async(std::launch::async, [&] { sendRaw(Frame(big, "zz")); });
    Channel server(pair.server.get());
    nlohmann::json h;
    std::string payload, err;
    ASSERT_TRUE(server.recv(h, payload, err)) << err;
    sending.get();
    EXPECT_EQ(h["op"], "x");
    EXPECT_EQ(payload, "zz");

    // The frame lengths in these cases are correct, so a refusal can come only from the header:
    // not an object, "op" missing or not a string, broken JSON, an empty header, or 300 nested
    // arrays.
    struct Case {
        std::string header;
        std::string error;
    } invalid[] = {
        {"[1,2]", "ungültige Nachricht von " + peer},
        {"{\"seq\":1}", "ungültige Nachricht von " + peer},
        {"{\"op\":5}", "ungültige Nachricht von " + peer},
        {"{\"op\":null}", "ungültige Nachricht von " + peer},
        {"{\"op\":\"x\"", "ungültige Nachricht von " + peer},
        {"", "ungültige Nachricht von " + peer},
        {std::string(300, '[') + std::string(300, ']'), "ungültige Nachricht von " + peer},
    };
    for (const auto& c : invalid) {
        // The bad message is consumed whole: the next one reads cleanly.
        sendRaw(Frame(c.header, "payload") + Frame("{\"op\":\"next\"}", ""));
        Channel ch(pair.server.get());
        EXPECT_FALSE(ch.recv(h, payload, err)) << c.header;
        EXPECT_EQ(err, c.error);
        EXPECT_TRUE(ch.broken);
        // The first channel is marked broken by now, so the follow-up message is read through a
        // new one on the same connection.
        Channel again(pair.server.get());
        ASSERT_TRUE(again.recv(h, payload, err)) << err;
        EXPECT_EQ(h["op"], "next");
    }
}

TEST_F(ChannelTest, PayloadsOfManyMegabytesArriveWholeAndCutOnesFail) {
    std::string big(3 * 1048576 + 17, '\0');
    // The pattern repeats every 251 bytes, which fits no power-of-two block size, so a lost,
    // doubled or swapped block shows up in the comparison. Byte 36, for example, is 252 % 251 = 1.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    auto sending = std::async(std::launch::async, [&] { sendRaw(Frame("{\"op\":\"chunk\"}", big)); });
    Channel server(pair.server.get());
    nlohmann::json h;
    std::string payload, err;
    ASSERT_TRUE(server.recv(h, payload, err)) << err;
    sending.get();
    EXPECT_EQ(payload, big);

    // A peer that announces 50 MiB and hangs up after a few bytes.
    std::string cut = Frame("{\"op\":\"chunk\"}", "");
    // Drops the zero payload length that Frame wrote, so that the announced 52428800 can take its
    // place.
    cut.resize(cut.size() - 4);
    NetPutU32(cut, 50 * 1048576);
    sendRaw(cut + "0123456789");
    // Destroying the client end closes the connection; recv then meets the end after ten payload
    // bytes instead of waiting for the rest.
    pair.client.reset();
    EXPECT_FALSE(server.recv(h, payload, err));
    EXPECT_TRUE(server.broken);
    EXPECT_FALSE(err.empty());
}

TEST_F(ChannelTest, OversizeLengthsAreRefusedBeforeReading) {
    // Lengths are big-endian: 0, 0x10, 0, 1 is 1048577. In the last case the header is 10
    // characters long, so the first 14 bytes are its length and text, and 6, 0, 0, 1 announces a
    // payload of 100663297 bytes.
    struct Case {
        std::string bytes;
        std::string error;
    } cases[] = {
        {Bytes({0, 0x10, 0, 1}), "Nachricht zu groß (1048577 Bytes) von 127.0.0.1"},
        {Bytes({0xff, 0xff, 0xff, 0xff}), "Nachricht zu groß (4294967295 Bytes) von 127.0.0.1"},
        {Frame("{\"op\":\"x\"}", "").substr(0, 14) + Bytes({6, 0, 0, 1}),
         "Nachricht zu groß (100663297 Bytes) von 127.0.0.1"},
    };
    for (const auto& c : cases) {
        // A new connection for each case, since nothing follows the refused length that a next
        // message could be read from. The client stays open, so the error cannot come from a
        // hang-up.
        auto fresh = ConnectPair(NewIdentity("S"), NewIdentity("C"));
        std::string err;
        ASSERT_TRUE(fresh.client->sendAll(c.bytes.data(), c.bytes.size(), err));
        Channel ch(fresh.server.get());
        nlohmann::json h;
        std::string payload;
        EXPECT_FALSE(ch.recv(h, payload, err));
        EXPECT_EQ(err, c.error);
        EXPECT_TRUE(ch.broken);
    }
}

TEST_F(ChannelTest, RequestFailsOnErrorAnswers) {
    Channel client(pair.client.get()), server(pair.server.get());
    struct Case {
        nlohmann::json answer;
        bool ok;
        std::string error;
    } cases[] = {
        {{{"op", "ok"}, {"size", 3}}, true, ""},
        {{{"op", "error"}, {"message", "nein"}}, false, "nein"},
        {{{"op", "error"}}, false, "Fehler der Gegenstelle"},
        {{{"op", "error"}, {"message", 42}}, false, "Fehler der Gegenstelle"},
    };
    for (const auto& c : cases) {
        // request() sends and then waits for the answer, so the server side has to run on another
        // thread. It uses the loop's case by reference and is joined before the next round.
        auto answering = std::async(std::launch::async, [&] {
            nlohmann::json h;
            std::string p, e;
            server.recv(h, p, e);
            server.send(c.answer, "", e);
        });
        nlohmann::json reply;
        std::string payload, err;
        EXPECT_EQ(client.request({{"op", "blob_size"}}, "", reply, payload, err), c.ok);
        answering.get();
        if (!c.ok) {
            EXPECT_EQ(err, c.error);
        }
        // An error answer is a complete message: the call fails, but the same client channel goes
        // on to serve the next case.
        EXPECT_FALSE(client.broken);
    }
    std::string err;
    ASSERT_TRUE(client.sendError("kaputt", err));
    nlohmann::json h;
    std::string payload;
    ASSERT_TRUE(server.recv(h, payload, err));
    EXPECT_EQ(h, nlohmann::json({{"op", "error"}, {"message", "kaputt"}}));
    EXPECT_TRUE(payload.empty());
}

TEST(Codec, LogEntriesMatchTheWireExamples) {
    EXPECT_EQ(NetEncodeLogEntries({}), Bytes({0, 0, 0, 0}));
    KbLogEntry e;
    e.seq = 1;
    e.kind = "rev";
    std::string one = NetEncodeLogEntries({e});
    // Count 1, the sequence number in eight bytes, length 3 and "rev", then length 0 for the empty
    // recordUuid: 4 + 8 + 7 + 4 = 23 bytes.
    EXPECT_EQ(one, Bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 'r', 'e', 'v', 0, 0, 0, 0}));

    std::vector<KbLogEntry> out;
    ASSERT_TRUE(NetDecodeLogEntries(one, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].seq, 1);
    EXPECT_EQ(out[0].kind, "rev");
    // out still holds the entry decoded before, so this also checks that decoding replaces the old
    // contents.
    EXPECT_TRUE(NetDecodeLogEntries(Bytes({0, 0, 0, 0}), out));
    EXPECT_TRUE(out.empty());

    // An entry takes at least 16 bytes (8 for the number, 4 for each of two lengths), so the last
    // case has room for one entry at most.
    std::string refused[] = {
        one + "x",                                             // one byte too many
        one.substr(0, one.size() - 1),                         // one byte short
        Bytes({0, 0, 0}),                                      // no count
        Bytes({0, 0, 0, 0, 0}),                                // nothing may follow an empty list
        Bytes({0, 0x0f, 0x42, 0x40}) + std::string(16, '\0'),  // 1000000 entries in 20 bytes
    };
    for (const auto& r : refused) EXPECT_FALSE(NetDecodeLogEntries(r, out)) << r.size();

    // A negative sequence number travels as its two's-complement bits.
    e.seq = -2;
    e.recordUuid = "6f1c";
    // Two entries in a row show that the second is read from where the first one ends.
    ASSERT_TRUE(NetDecodeLogEntries(NetEncodeLogEntries({e, e}), out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].seq, -2);
    EXPECT_EQ(out[1].recordUuid, "6f1c");
}

TEST(Codec, RecordsKeepEveryByteAndSortFields) {
    KbRecordData r;
    r.kind = "rev";
    r.uuid = "u";
    // Inserted before "a" on purpose: the expected bytes below list "a" first.
    r.fields["b"] = std::string("\0\xff\x01", 3);
    r.fields["a"] = "1";
    r.parents = {"p1", "p2"};
    KbRecordData empty;
    std::string encoded = NetEncodeRecords({r, empty});
    std::string expectedStart =
        Bytes({0, 0,   0, 2, 0, 0, 0,   3, 'r', 'e', 'v', 0,   0, 0, 1, 'u', 0, 0,    0, 2, 0, 0, 0,
               1, 'a', 0, 0, 0, 1, '1', 0, 0,   0,   1,   'b', 0, 0, 0, 3,   0, 0xff, 1, 0, 0, 0, 2});
    EXPECT_EQ(encoded.substr(0, expectedStart.size()), expectedStart);
    // The leading 4 is the record count. The empty record still takes 16 bytes: two zero text
    // lengths and two zero counts.
    EXPECT_EQ(encoded.size(), 4 + NetEncodedRecordSize(r) + NetEncodedRecordSize(empty));

    std::vector<KbRecordData> out;
    ASSERT_TRUE(NetDecodeRecords(encoded, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].fields, r.fields);
    EXPECT_EQ(out[0].parents, r.parents);
    EXPECT_EQ(out[1].kind, "");
    EXPECT_TRUE(NetDecodeRecords(Bytes({0, 0, 0, 0}), out));
    EXPECT_TRUE(out.empty());

    // Every truncation and any trailing byte are refused.
    for (size_t n = 0; n < encoded.size(); ++n) EXPECT_FALSE(NetDecodeRecords(encoded.substr(0, n), out)) << n;
    EXPECT_FALSE(NetDecodeRecords(encoded + '\0', out));

    // A name that comes twice keeps its last value.
    std::string twice = Bytes({0, 0,   0, 1, 0, 0, 0,   1, 'k', 0, 0, 0,   1, 'u', 0, 0, 0,   2, 0, 0, 0,
                               1, 'x', 0, 0, 0, 1, '1', 0, 0,   0, 1, 'x', 0, 0,   0, 1, '2', 0, 0, 0, 0});
    ASSERT_TRUE(NetDecodeRecords(twice, out));
    EXPECT_EQ(out[0].fields.at("x"), "2");
    // Counts larger than the payload are refused at once.
    EXPECT_FALSE(NetDecodeRecords(Bytes({0, 0, 0, 9}), out));
    // One record with empty kind and uuid that claims 0xff000000 fields, with no bytes left to
    // hold them.
    EXPECT_FALSE(NetDecodeRecords(Bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0}), out));
}
