// The replication source over a channel to another computer: each data
// operation is one request and its answer (a blob, a stream of answers),
// answered on the other side by ServeRequest.
//
// While a pull takes the log in order, the source asks for the records of
// the entries that follow before the pull does: the peer answers requests
// one after the other in the order they came, so those answers wait on the
// connection while the pull stores what it has, and the peer reads its next
// records meanwhile instead of waiting for the next request.
#pragma once

#include "replication/replicator.h"

#include <cstddef>
#include <deque>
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
    // given up: the channel is marked broken, the file removed.
    bool exportBlob(const std::string& blobId, const std::string& path, std::string& error) override;
    // Reads and drops the answers still due for records asked for early, so
    // that the channel carries nothing of the pull's any more.
    void pullEnded() override;
    // The hook is the connection's (NetConnection::setBeforeWaiting).
    bool setBeforeWaiting(std::function<bool(std::string& err)> hook) override;

    // At most this many requests for records are on their way early, about
    // one pass of a pull: the peer reads the next pass while this side
    // stores the last.
    static constexpr size_t kEarlyRequests = 10;
    // ... and only while that many answers of the size of the last one stay
    // below this: answers taken in early wait in memory until asked for.
    static constexpr size_t kEarlyBytes = 16 * 1024 * 1024;

private:
    // A request for records sent before the pull asked for them.
    struct Early {
        std::vector<KbLogEntry> entries;
        bool received = false;
        bool answered = false;  // the answer carried records, not an error
        std::string payload;
    };

    bool exportRange(const std::vector<KbLogEntry>& entries, size_t begin, size_t end,
                     std::vector<KbRecordData>& records, std::string& error);
    // Receives the answers to early requests that are still on their way,
    // keeping them; needed before any other answer can be read. False when
    // the channel failed.
    bool receiveEarly(std::string& error);
    // One answer, in the order they come.
    bool receive(Early& early, std::string& error);
    // After a request for `entries`: asks early for the entries that follow
    // them in the known pages, in groups of the same size.
    void askEarly(const std::vector<KbLogEntry>& entries);
    // Every early answer received and dropped; false when the channel failed.
    bool dropEarly(std::string& error);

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
};

// The largest blob a peer may send: 512 MiB.
constexpr int64_t kNetMaxBlob = 536870912;
