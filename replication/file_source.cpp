// The replication source over a knowledge-base file opened on this computer.
#include "replication/replicator.h"

#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <filesystem>

std::string KbPathStem(const std::string& path) {
    std::filesystem::path p(path);
    // std::filesystem already keeps a name that begins with its only dot whole.
    return p.filename().stem().string();
}

std::string FileSource::databaseUuid() { return kb_->databaseUuid; }

std::string FileSource::replicaUuid() { return kb_->replicaUuid; }

std::string FileSource::address() { return kb_->path; }

std::string FileSource::name() { return kb_->name.empty() ? KbPathStem(kb_->path) : kb_->name; }

bool FileSource::logEntryAt(int64_t seq, KbLogEntry& entry) { return kb_->logEntryAt(seq, entry); }

// A damaged or locked source must not look like "nothing new": the pull then
// reports the failure instead of a run that received nothing.
bool FileSource::logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string& err) {
    return kb_->logEntries(after, entries, err);
}

bool FileSource::logCount(int64_t after, int64_t& count, std::string& err) { return kb_->logCount(after, count, err); }

bool FileSource::logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& err) {
    return kb_->logEntries(after, limit, entries, err);
}

bool ReplicationSource::logCount(int64_t after, int64_t& count, std::string& err) {
    std::vector<KbLogEntry> entries;
    if (!logEntries(after, entries, err)) return false;
    count = static_cast<int64_t>(entries.size());
    return true;
}

bool ReplicationSource::logPage(int64_t after, int64_t limit, std::vector<KbLogEntry>& entries, std::string& err) {
    if (!logEntries(after, entries, err)) return false;
    if (limit >= 1 && entries.size() > static_cast<size_t>(limit)) entries.resize(static_cast<size_t>(limit));
    return true;
}

bool FileSource::exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                               std::string& err) {
    records.clear();
    records.reserve(entries.size());
    ReadTransaction reading(*kb_);
    for (const KbLogEntry& entry : entries) {
        KbRecordData record;
        if (!kb_->exportRecord(entry.kind, entry.recordUuid, record, err)) return false;
        records.push_back(std::move(record));
    }
    return true;
}

int64_t FileSource::blobSize(const std::string& blobId) {
    try {
        return kb_->blobSize(blobId);
    } catch (const std::exception&) {
        return -1;
    }
}

bool FileSource::exportBlob(const std::string& blobId, const std::string& path, std::string& err) {
    return kb_->exportBlob(blobId, path, err);
}
