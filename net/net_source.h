// The replication source over a channel to another computer: each data
// operation is one request and its answer (a blob, a stream of answers),
// answered on the other side by ServeRequest.
#pragma once

#include "replication/replicator.h"

#include <string>
#include <vector>

class Channel;

class NetSource : public ReplicationSource {
public:
    // The channel is not owned and must outlive the source.
    NetSource(Channel* channel, const std::string& databaseUuid, const std::string& replicaUuid,
              const std::string& address, const std::string& name)
        : channel_(channel), databaseUuid_(databaseUuid), replicaUuid_(replicaUuid), address_(address), name_(name) {}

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
    // smaller groups, down to single records.
    bool exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                       std::string& error) override;
    int64_t blobSize(const std::string& blobId) override;
    // Writes the chunks as they come. A stream past kNetMaxBlob bytes is
    // given up: the channel is marked broken, the file removed.
    bool exportBlob(const std::string& blobId, const std::string& path, std::string& error) override;

private:
    bool exportRange(const std::vector<KbLogEntry>& entries, size_t begin, size_t end,
                     std::vector<KbRecordData>& records, std::string& error);

    Channel* channel_;
    std::string databaseUuid_;
    std::string replicaUuid_;
    std::string address_;
    std::string name_;
};

// The largest blob a peer may send: 512 MiB.
constexpr int64_t kNetMaxBlob = 536870912;
