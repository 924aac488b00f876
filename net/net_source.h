// The replication source over a channel to another computer: each data
// operation is one request and its answer (a blob, a stream of answers),
// answered on the other side by ServeRequest.
//
// While a pull takes the log in order, the source asks for the records of
// the entries that follow before the pull does: the peer answers requests
// one after the other in the order they came, so those answers wait on the
// connection while the pull stores what it has, and the peer reads its next
// records meanwhile instead of waiting for the next request.
//
// The blobs those records name and the pulling side lacks are asked for as
// soon as the records are here, behind the requests then on their way, and
// their answers are taken in as the answers before them are: whatever is at
// hand is read on after each request for records, so that the blobs of the
// next pass arrive while the pull imports the one before, and wait on the
// disk until the pull asks for them.
#pragma once

#include "core/private_temp.h"
#include "replication/replicator.h"

#include <cstddef>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class Channel;

class NetSource : public ReplicationSource {
public:
    // The channel is not owned and must outlive the source.
    NetSource(Channel* channel, const std::string& databaseUuid, const std::string& replicaUuid,
              const std::string& address, const std::string& name)
        : channel_(channel), databaseUuid_(databaseUuid), replicaUuid_(replicaUuid), address_(address), name_(name) {}
    // Reads what is still due from early requests (pullEnded).
    ~NetSource() override;
    NetSource(const NetSource&) = delete;
    NetSource& operator=(const NetSource&) = delete;

    std::string databaseUuid() override { return databaseUuid_; }
    std::string replicaUuid() override { return replicaUuid_; }
    std::string address() override { return address_; }
    std::string name() override { return name_; }
    bool logEntryAt(int64_t seq, KbLogEntry& entry) override;
    // A log too long for one answer is asked for in pages.
    bool logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string& error) override;
    // Asks the peer for the count; a peer that does not give one has its log
    // counted page by page.
    bool logCount(int64_t after, int64_t& count, std::string& error) override;
    // A page that does not fit into one answer is asked for smaller.
    bool logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& error) override;
    // Entries whose records do not fit into one answer are asked for in
    // smaller groups, down to single records. Where the entries are the
    // next ones of the log pages given before, the records of the entries
    // after them are asked for at once as well (see the top of this file).
    bool exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                       std::string& error) override;
    int64_t blobSize(const std::string& blobId) override;
    // Writes the chunks as they come. A stream past kNetMaxBlob bytes is
    // given up: the channel is marked broken, the file removed. A blob asked
    // for early is taken from where it waits, or read up to in order.
    bool exportBlob(const std::string& blobId, const std::string& path, std::string& error) override;
    void fetchBlobsEarly(std::function<bool(const std::string& blobId)> wanted) override;
    // Reads and drops the answers still due for records asked for early, so
    // that the channel carries nothing of the pull's any more.
    void pullEnded() override;
    // The hook is the connection's (NetConnection::setBeforeWaiting).
    bool setBeforeWaiting(std::function<bool(std::string& err)> hook) override;

    // At most this many requests for records are on their way early, about
    // two passes of a pull: the peer reads the next pass while this side
    // stores the last, and the records of the pass after it are here while
    // this side puts the next one together, in time to ask for their blobs.
    static constexpr size_t kEarlyRequests = 20;
    // ... and only while that many answers of the size of the last one stay
    // below this: answers taken in early wait in memory until asked for.
    static constexpr size_t kEarlyBytes = 16 * 1024 * 1024;
    // Blobs asked for early and not taken yet: at most this many, and a
    // blob whose bytes would take those waiting past kEarlyBlobBytes is read
    // and dropped (the pull asks for it again when it needs it).
    static constexpr size_t kEarlyBlobs = 16;
    static constexpr int64_t kEarlyBlobBytes = 64 * 1024 * 1024;

private:
    // A request sent before the pull asked for it: for records, or for a
    // blob that records received name.
    struct Early {
        std::vector<KbLogEntry> entries;
        std::string blobId;  // not empty: a request for this blob
        bool received = false;
        bool answered = false;  // the answer carried records, not an error
        bool invalid = false;   // ... that could not be read
        std::vector<KbRecordData> records;
        size_t answerBytes = 0;
    };
    // A blob that came early, waiting for the pull.
    struct Fetched {
        std::string path;  // empty: not kept (an error, or too many bytes)
        std::string error;
        int64_t bytes = 0;
    };

    bool exportRange(const std::vector<KbLogEntry>& entries, size_t begin, size_t end,
                     std::vector<KbRecordData>& records, std::string& error);
    // Receives the answers to early requests that are still on their way,
    // keeping them; needed before any other answer can be read. False when
    // the channel failed.
    bool receiveEarly(std::string& error);
    // The same for the first `count` early requests (those that answers
    // received meanwhile add come after them); a failure drops them all.
    bool receiveFirst(size_t count, std::string& error);
    // One answer, in the order they come.
    bool receive(Early& early, std::string& error);
    // After a request for `entries`: asks early for the entries that follow
    // them in the known pages, in groups of the same size.
    void askEarly(const std::vector<KbLogEntry>& entries);
    // Every early answer received and dropped; false when the channel failed.
    bool dropEarly(std::string& error);
    // Receives the early answers that have come whole, as far as the bytes
    // at hand tell, without waiting for others; a failure marks the channel
    // broken and drops what has not come, keeping what has.
    void receiveAtHand();
    // Asks for the blobs the records name that are wanted and not asked for.
    void askBlobs(const std::vector<KbRecordData>& records);
    // The answer to a request for a blob asked for early, into a file of
    // its own; false when the channel failed.
    bool receiveBlob(Early& early, std::string& error);
    // The chunks of a blob's answer, written into f (when not null) while
    // they stay within writeLimit bytes; total counts them all. The peer's
    // refusal goes to peerError. False when the channel failed, or with a
    // stream past kNetMaxBlob bytes, which is given up (the channel is
    // marked broken).
    bool readBlob(const std::string& blobId, FILE* f, int64_t writeLimit, int64_t& total, std::string& peerError,
                  bool& writeFailed, std::string& error);
    // After the channel failed: the answers still due never come.
    void forgetUnreceived();

    Channel* channel_;
    std::string databaseUuid_;
    std::string replicaUuid_;
    std::string address_;
    std::string name_;
    // The entries of the log pages given to the pull, from the first one
    // asked for since (early requests are made of these).
    std::deque<KbLogEntry> known_;
    std::deque<Early> early_;
    // How many early requests may be on their way: one after a miss, one
    // more after each request they answered, up to kEarlyRequests.
    size_t earlyLimit_ = 1;
    // The largest answer to the last request for records, and whether it
    // had to be split.
    size_t lastAnswerBytes_ = 0;
    bool split_ = false;
    // Which blobs are asked for early, and those that came.
    std::function<bool(const std::string&)> wantedBlobs_;
    std::set<std::string> blobsAsked_;  // asked for and not taken yet
    std::map<std::string, Fetched> fetched_;
    int64_t fetchedBytes_ = 0;
    PrivateTempFolder folder_{"tavri-net"};
};

// The largest blob a peer may send: 512 MiB.
constexpr int64_t kNetMaxBlob = 536870912;
