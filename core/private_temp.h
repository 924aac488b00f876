// A private folder for temporary files whose bytes nobody else may see.
#pragma once

#include <string>

// A folder "<prefix>-XXXXXX" under the system's temporary folder (or /tmp),
// made on first use by mkdtemp, so only this user can enter it; removed with
// everything in it when the owner goes, on every path. What passes through it
// (a fetched or exported blob) is in the clear even for an encrypted
// knowledge base, so nothing may be seen or stay behind.
class PrivateTempFolder {
public:
    explicit PrivateTempFolder(std::string prefix);
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // A new, empty file "<stem>-<uuid>" in the folder: created exclusively,
    // mode 0600, no link followed. False with a German reason naming the
    // folder or file that could not be made.
    bool newFile(const std::string& stem, std::string& path, std::string& error);

private:
    std::string prefix_;
    std::string folder_;  // empty until the first file
};
