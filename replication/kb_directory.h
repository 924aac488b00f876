// The knowledge-base folder: where it is, whether a file lies in it, which
// knowledge bases it holds and offers, and fresh file names in it.
#pragma once

#include "store/knowledge_base.h"

#include <string>
#include <vector>

// The listing of one knowledge-base folder.
struct KbDirectoryList {
    std::vector<KnowledgeBase::Probe> all;      // every ".kb" file that probed, in path order
    std::vector<KnowledgeBase::Probe> offered;  // those allowing network replication, first per database
    std::vector<std::string> messages;          // failed probes and left-out duplicates, in path order
};

// The folder setting ("." when empty) resolved against the settings file's folder.
std::string KbDirectoryFor(const std::string& settingsPath, const std::string& folderSetting);
// Whether the file lies directly in the folder (not in a subfolder of it).
bool KbInDirectory(const std::string& folder, const std::string& filePath);
// Probes every regular ".kb" file of the folder (not of its subfolders).
// A folder that cannot be read gives empty lists.
KbDirectoryList KbListDirectory(const std::string& folder);

// A path in the folder where nothing exists yet, named after the name made
// safe for a file name: "Name.kb", else "Name 2.kb", "Name 3.kb", ...
std::string NetReplicaPath(const std::string& folder, const std::string& name);
