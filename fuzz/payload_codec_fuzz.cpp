// The payload decoders of the network protocol on any bytes a peer may send.
// A log entry list that decodes is in canonical form: encoding it gives the
// same bytes. A record list that decodes encodes to a payload that decodes to
// the same records and encodes to itself again, with the size the encoder
// predicts.
#include "fuzz/fuzz_support.h"
#include "net/channel.h"

namespace {

bool SameRecords(const std::vector<KbRecordData>& a, const std::vector<KbRecordData>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].uuid != b[i].uuid || a[i].fields != b[i].fields ||
            a[i].parents != b[i].parents)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string payload = FuzzText(data, size);

    std::vector<KbLogEntry> entries(1);
    if (NetDecodeLogEntries(payload, entries)) {
        FuzzRequire(NetEncodeLogEntries(entries) == payload, "a decoded log entry list encodes differently");
    }

    std::vector<KbRecordData> records;
    if (NetDecodeRecords(payload, records)) {
        const std::string encoded = NetEncodeRecords(records);
        uint64_t predicted = 4;
        for (const KbRecordData& r : records) predicted += NetEncodedRecordSize(r);
        FuzzRequire(predicted == encoded.size(), "the predicted record size is wrong");
        FuzzRequire(encoded.size() <= payload.size(), "re-encoding grew the payload");
        std::vector<KbRecordData> again;
        FuzzRequire(NetDecodeRecords(encoded, again), "re-encoded records do not decode");
        FuzzRequire(SameRecords(records, again), "records changed on their way through the codec");
        FuzzRequire(NetEncodeRecords(again) == encoded, "record encoding is not stable");
    }
    return 0;
}
