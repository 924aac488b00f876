// Messages over a TLS connection: a JSON header naming its operation in "op",
// then a binary payload; and the compact encodings of log entries and records
// that the payloads carry.
//
// One message: u32 header length, the header (compact JSON, keys sorted),
// u32 payload length, the payload. Numbers big-endian.
#pragma once

#include "net/tls.h"
#include "store/kb_types.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Limits on receipt. Senders keep below them: blobs go in 1 MiB pieces and
// answers that would grow past the payload limit are refused with an error
// of code kNetTooLarge, so the asking side can ask for less.
constexpr uint32_t kNetMaxHeader = 1048576;
constexpr uint32_t kNetMaxPayload = 100663296;
// The error code of an answer that would not fit into one message.
extern const char kNetTooLarge[];

class Channel {
public:
    explicit Channel(NetConnection* connection_) : connection(connection_) {}

    bool send(const nlohmann::json& header, const std::string& payload, std::string& error);
    bool recv(nlohmann::json& header, std::string& payload, std::string& error);
    bool readBlock(std::string& out, uint32_t maxLength, std::string& error);
    // send, then recv; an "error" answer fails with its "message".
    bool request(const nlohmann::json& header, const std::string& payload, nlohmann::json& reply,
                 std::string& replyPayload, std::string& error);
    bool sendError(const std::string& message, std::string& error);

    NetConnection* connection;  // not owned
    // Set by any failed send or receive, and by a reader that gives up in
    // the middle of a stream; never cleared. The owner then ends the talk.
    bool broken = false;
};

// The client's side of one conversation. Destroyed channel first, then the
// connection, then the context.
struct NetLink {
    std::unique_ptr<TlsContext> tls;
    std::unique_ptr<NetConnection> connection;
    std::unique_ptr<Channel> channel;

    ~NetLink() { reset(); }
    void reset() {
        channel.reset();
        connection.reset();
        tls.reset();
    }
};

void NetPutU32(std::string& out, uint32_t value);
std::string NetEncodeLogEntries(const std::vector<KbLogEntry>& entries);
bool NetDecodeLogEntries(const std::string& payload, std::vector<KbLogEntry>& out);
std::string NetEncodeRecords(const std::vector<KbRecordData>& records);
bool NetDecodeRecords(const std::string& payload, std::vector<KbRecordData>& out);
// Bytes one record adds to an encoded record list.
uint64_t NetEncodedRecordSize(const KbRecordData& record);
// Appends one record in the encoding of NetEncodeRecords (after its count).
void NetAppendRecord(std::string& out, const KbRecordData& record);

// A cursor over a payload. After a false result it is not used further.
class Reader {
public:
    explicit Reader(const std::string& payload) : data_(payload) {}
    bool u32(uint32_t& out);
    bool u64(uint64_t& out);
    bool str(std::string& out);
    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    const std::string& data_;
    size_t pos_ = 0;
};
