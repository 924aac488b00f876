// Import of a new knowledge base from an import manifest: a JSON file
// ("Tavri-Import", version 1) that names the knowledge base, lists files to
// store as images and attachments, folder paths, and the documents in KBD
// form with their uuids, creation times and folders. doc/import.md describes
// the format for users.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Identity;

// What one import made; meaningful after a successful call.
struct KbImportResult {
    std::string database;  // database uuid of the new knowledge base
    int documents = 0;
    int blobs = 0;      // blob entries stored (a repeated id counts again)
    int64_t bytes = 0;  // their stored sizes, per entry
    int folders = 0;    // folders created
};

// Creates the knowledge base at newPath from the manifest, signed with the
// (unlocked) identity. Never overwrites: an existing target is refused
// untouched. Either the new knowledge base is complete and closed (true), or
// no file is left behind (false, with the reason in err). progress, when set,
// is told every 200 blob entries and every 100 documents.
bool KbImportManifest(const std::string& manifestPath, const std::string& newPath, const Identity& identity,
                      KbImportResult& result, std::string& err,
                      const std::function<void(const std::string&)>& progress);
