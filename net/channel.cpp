// Framing of messages over a connection and the payload codec of log entries
// and records.
#include "net/channel.h"

#include "core/json.h"
#include "net/net_internal.h"

#include <algorithm>

// Carries messages over a connection and turns log entries and records into payload bytes and
// back. A message is two blocks, a JSON header and a binary payload, each behind a 32-bit length
// with the high byte first. Channel::request is a send followed by a recv; when either fails, the
// channel is marked broken, because the place in the byte stream can no longer be relied on. The
// codec stores no field names or types of its own, so each encoder and its decoder must keep the
// same order. Decoders read through Reader, which checks the remaining bytes first.
const char kNetTooLarge[] = "too_large";

namespace {

constexpr size_t kReadPiece = 1048576;

uint32_t GetU32(const unsigned char* p) {
    // Each byte is widened to uint32_t before shifting, as a shift of a promoted int by 24 could
    // overflow. The bytes 0, 0, 1, 2 give 258.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutStr(std::string& out, const std::string& s) {
    // The length goes first and no terminator follows, so a string may hold NUL bytes. "ab" takes
    // 6 bytes.
    NetPutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

void PutU64(std::string& out, uint64_t v) {
    NetPutU32(out, static_cast<uint32_t>(v >> 32));
    NetPutU32(out, static_cast<uint32_t>(v & 0xffffffffu));
}

}  // namespace

// --- Channel ------------------------------------------------------------------

bool Channel::send(const nlohmann::json& header, const std::string& payload, std::string& error) {
    std::string text = JsonDump(header);
    std::string buf;
    // The 8 stands for the two length fields. Header and payload are joined so that the message
    // goes out in one sendAll.
    buf.reserve(8 + text.size() + payload.size());
    NetPutU32(buf, static_cast<uint32_t>(text.size()));
    buf += text;
    NetPutU32(buf, static_cast<uint32_t>(payload.size()));
    buf += payload;
    if (!connection || !connection->sendAll(buf.data(), buf.size(), error)) {
        if (!connection) error = "keine Verbindung";
        // A failed send may have delivered part of the message, and the peer would take whatever
        // came next for the rest of it.
        broken = true;
        return false;
    }
    return true;
}

bool Channel::readBlock(std::string& out, uint32_t maxLength, std::string& error) {
    unsigned char len[4];
    if (!connection || !connection->recvAll(len, 4, error)) {
        if (!connection) error = "keine Verbindung";
        return false;
    }
    uint32_t n = GetU32(len);
    // Refused before any of the block is read. Its bytes stay unread in the stream, which is why
    // recv then gives up the channel.
    if (n > maxLength) {
        error = "Nachricht zu groß (" + std::to_string(n) + " Bytes) von " + connection->peerAddress;
        return false;
    }
    // The buffer grows with the bytes that arrive, not with the length the
    // peer announces: eight bytes claiming 96 MiB must not cost 96 MiB.
    out.clear();
    while (out.size() < n) {
        const size_t at = out.size();
        // A block of 2.5 MiB is read in pieces of 1, 1 and 0.5 MiB. With length 0 the loop is
        // skipped and an empty block is a success.
        const size_t piece = std::min<size_t>(n - at, kReadPiece);
        out.resize(at + piece);
        if (!connection->recvAll(out.data() + at, piece, error)) return false;
    }
    return true;
}

bool Channel::recv(nlohmann::json& header, std::string& payload, std::string& error) {
    std::string text;
    // The order is that of send, and each block has its own limit. If the header block fails, the
    // payload is not attempted.
    if (!readBlock(text, kNetMaxHeader, error) || !readBlock(payload, kNetMaxPayload, error)) {
        broken = true;
        return false;
    }
    // The whole message is read before the header is judged.
    std::string parseError;
    header = nlohmann::json();
    // Every message must name its "op"; valid JSON without that text is refused like a parse
    // error.
    if (!JsonParse(text, header, parseError) || !NetJsonHasText(header, "op")) {
        error = "ungültige Nachricht von " + connection->peerAddress;
        broken = true;
        return false;
    }
    return true;
}

bool Channel::request(const nlohmann::json& header, const std::string& payload, nlohmann::json& reply,
                      std::string& replyPayload, std::string& error) {
    if (!send(header, payload, error) || !recv(reply, replyPayload, error)) return false;
    // An error reply is a complete message, so request returns false without marking the channel
    // broken. This lets a caller tell a refusal by the peer from a lost connection; reply stays
    // filled.
    if (NetJsonText(reply, "op") == "error") {
        error = NetJsonText(reply, "message", "Fehler der Gegenstelle");
        return false;
    }
    return true;
}

bool Channel::sendError(const std::string& message, std::string& error) {
    // Builds the form that request recognises on the other side: "op" is "error" and "message"
    // holds the text.
    return send({{"op", "error"}, {"message", message}}, std::string(), error);
}

// --- Codec --------------------------------------------------------------------

void NetPutU32(std::string& out, uint32_t v) {
    char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
    // Appended with an explicit count, since the bytes may be zero: 258 is written as 0, 0, 1, 2.
    out.append(b, 4);
}

bool Reader::u32(uint32_t& out) {
    // A failed read leaves the position where it was.
    if (remaining() < 4) return false;
    out = GetU32(reinterpret_cast<const unsigned char*>(data_.data()) + pos_);
    pos_ += 4;
    return true;
}

bool Reader::u64(uint64_t& out) {
    uint32_t hi = 0, lo = 0;
    // All 8 bytes are checked for first, so a short payload does not lose its high half to a
    // failed read. The high half comes first, as PutU64 writes it.
    if (remaining() < 8 || !u32(hi) || !u32(lo)) return false;
    out = (uint64_t(hi) << 32) | lo;
    return true;
}

bool Reader::str(std::string& out) {
    uint32_t n = 0;
    if (!u32(n)) return false;
    // Comparing with what remains, instead of adding n to the position, cannot overflow. The
    // length is already consumed on failure, so the caller has to stop decoding.
    if (remaining() < n) return false;
    out.assign(data_, pos_, n);
    pos_ += n;
    return true;
}

std::string NetEncodeLogEntries(const std::vector<KbLogEntry>& entries) {
    size_t size = 4;
    // The 16 is 8 bytes of seq and two 4-byte string lengths. One entry with a 3-byte kind and a
    // 36-byte uuid makes 4 + 16 + 39 = 59 bytes in all.
    for (const auto& e : entries) size += 16 + e.kind.size() + e.recordUuid.size();
    std::string out;
    out.reserve(size);
    NetPutU32(out, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        PutU64(out, static_cast<uint64_t>(e.seq));
        PutStr(out, e.kind);
        PutStr(out, e.recordUuid);
    }
    return out;
}

bool NetDecodeLogEntries(const std::string& payload, std::vector<KbLogEntry>& out) {
    Reader r(payload);
    uint32_t count = 0;
    if (!r.u32(count)) return false;
    // A lying count must not make us reserve more than the payload can hold.
    if (count > payload.size()) return false;
    out.clear();
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        KbLogEntry e;
        uint64_t seq = 0;
        // On a cut entry out keeps the entries decoded before it, so its content counts only when
        // the result is true.
        if (!r.u64(seq) || !r.str(e.kind) || !r.str(e.recordUuid)) return false;
        e.seq = static_cast<int64_t>(seq);
        out.push_back(std::move(e));
    }
    // Bytes left over after the last entry make the payload invalid too.
    return r.atEnd();
}

uint64_t NetEncodedRecordSize(const KbRecordData& rec) {
    // 8 for the lengths of kind and uuid, then 4 each for the field count and the parent count.
    // This sum must follow any change to NetAppendRecord.
    uint64_t n = 8 + rec.kind.size() + rec.uuid.size() + 4 + 4;
    for (const auto& [name, value] : rec.fields) n += 8 + name.size() + value.size();
    for (const auto& item : rec.parents) n += 4 + item.size();
    return n;
}

void NetAppendRecord(std::string& out, const KbRecordData& rec) {
    PutStr(out, rec.kind);
    PutStr(out, rec.uuid);
    // The counts stand before their lists because nothing marks a list's end; the decoder loops
    // exactly that often.
    NetPutU32(out, static_cast<uint32_t>(rec.fields.size()));
    for (const auto& [name, value] : rec.fields) {
        PutStr(out, name);
        PutStr(out, value);
    }
    NetPutU32(out, static_cast<uint32_t>(rec.parents.size()));
    for (const auto& item : rec.parents) PutStr(out, item);
}

std::string NetEncodeRecords(const std::vector<KbRecordData>& records) {
    uint64_t size = 4;
    for (const auto& rec : records) size += NetEncodedRecordSize(rec);
    std::string out;
    out.reserve(size);
    NetPutU32(out, static_cast<uint32_t>(records.size()));
    for (const auto& rec : records) NetAppendRecord(out, rec);
    return out;
}

bool NetDecodeRecords(const std::string& payload, std::vector<KbRecordData>& out) {
    Reader r(payload);
    uint32_t count = 0;
    // Each record takes more than one byte, so a count above the payload's size cannot be true.
    // The field and parent counts below are held to the same bound.
    if (!r.u32(count) || count > payload.size()) return false;
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
        KbRecordData rec;
        uint32_t fields = 0, items = 0;
        if (!r.str(rec.kind) || !r.str(rec.uuid) || !r.u32(fields) || fields > payload.size()) return false;
        for (uint32_t f = 0; f < fields; ++f) {
            std::string name, value;
            if (!r.str(name) || !r.str(value)) return false;
            // Assigned by name: if a payload repeats a field name, the last value stays.
            rec.fields[name] = std::move(value);
        }
        if (!r.u32(items) || items > payload.size()) return false;
        for (uint32_t k = 0; k < items; ++k) {
            std::string item;
            if (!r.str(item)) return false;
            rec.parents.push_back(std::move(item));
        }
        // Reached only when the record is complete, so out never holds half a record, even if a
        // later one fails.
        out.push_back(std::move(rec));
    }
    return r.atEnd();
}
