// Making the empty replica of a remote knowledge base.
#include "net/replica.h"

#include "core/files.h"
#include "replication/kb_directory.h"
#include "store/knowledge_base.h"

// Refuses a remote without a database id or with one already listed in the folder, then creates a
// knowledge base under the remote's id and name and, as the last step, turns network replication
// on.
bool NetCreateReplica(const Identity& identity, const std::string& folder, const NetRemoteKb& remote, std::string& path,
                      std::string& error) {
    if (remote.database.empty()) {
        error = "Keine Datenbank-Id";
        return false;
    }
    KbDirectoryList listing = KbListDirectory(folder);
    for (const auto& p : listing.all) {
        if (p.databaseUuid == remote.database) {
            error = "Gibt es hier schon: " + p.path;
            return false;
        }
    }
    if (!folder.empty()) Utf8CreateDirectories(folder);  // a failure shows in the create below
    // Set after the refusals above, so those leave the caller's path unchanged.
    path = NetReplicaPath(folder, remote.name);
    std::unique_ptr<KnowledgeBase> kb =
        KnowledgeBase::create(path, remote.name, identity, error, remote.database, false);
    if (!kb) return false;
    return kb->setNetReplication(true, error);
}
