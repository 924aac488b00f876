// The replication source over a knowledge-base file opened on this computer.
#include "replication/replicator.h"

#include "store/knowledge_base.h"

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

bool FileSource::logEntries(int64_t after, std::vector<KbLogEntry>& entries, std::string&) {
    entries = kb_->logEntries(after);
    return true;
}

bool FileSource::exportRecords(const std::vector<KbLogEntry>& entries, std::vector<KbRecordData>& records,
                               std::string& err) {
    records.clear();
    records.reserve(entries.size());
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
