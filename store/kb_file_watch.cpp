// The watch over a connection's file: its device and inode taken when it is
// watched, compared with what stands at its path before every commit, and the
// first damage its statements met.
#include "store/kb_file_watch.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

const char* const kWatchName = "tavri-file-watch";

struct FileWatch {
    std::string path;  // as SQLite resolved it when the file was opened
    dev_t device = 0;
    ino_t inode = 0;
    std::string refusal;  // why the last commit was stopped
    std::string damage;   // the first failure that showed the file damaged
};

void DeleteWatch(void* watch) { delete static_cast<FileWatch*>(watch); }

FileWatch* WatchOf(sqlite3* db) {
    return db ? static_cast<FileWatch*>(sqlite3_get_clientdata(db, kWatchName)) : nullptr;
}

// A write into a file that is no longer at its path is lost when the
// connection closes (its log goes with the unlinked file), and one into a
// file that another replaced lands where nobody looks: SQLite would report
// both as done. One stat per commit.
int RefuseCommitWithoutTheFile(void* arg) {
    FileWatch& watch = *static_cast<FileWatch*>(arg);
    struct stat st;
    if (::stat(watch.path.c_str(), &st) != 0)
        watch.refusal = (errno == ENOENT || errno == ENOTDIR ? "Datei nicht mehr da (gelöscht oder verschoben): "
                                                             : "Datei nicht mehr erreichbar: ") +
                        watch.path;
    else if (st.st_dev != watch.device || st.st_ino != watch.inode)
        watch.refusal = "Datei ersetzt (eine andere liegt an ihrer Stelle): " + watch.path;
    else
        return 0;
    return 1;
}

bool IsDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR;
}

}  // namespace

void KbWatchFile(sqlite3* db) {
    const char* name = sqlite3_db_filename(db, "main");
    struct stat st;
    if (!name || !*name || ::stat(name, &st) != 0) return;
    auto* watch = new FileWatch{name, st.st_dev, st.st_ino, {}, {}};
    if (sqlite3_set_clientdata(db, kWatchName, watch, DeleteWatch) != SQLITE_OK) {
        delete watch;
        return;
    }
    sqlite3_commit_hook(db, RefuseCommitWithoutTheFile, watch);
}

bool KbFileFailureText(sqlite3* db, std::string& text) {
    if (!db) return false;
    const int code = sqlite3_extended_errcode(db);
    FileWatch* watch = WatchOf(db);
    if (code == SQLITE_CONSTRAINT_COMMITHOOK) {
        if (!watch || watch->refusal.empty()) return false;
        text = watch->refusal;
        return true;
    }
    if (!IsDamage(code)) return false;
    const char* name = sqlite3_db_filename(db, "main");
    text = std::string("Datei beschädigt: ") + (name ? name : "") + " (" + sqlite3_errmsg(db) + ")";
    if (watch && watch->damage.empty()) watch->damage = text;
    return true;
}

std::string KbFileDamage(sqlite3* db) {
    const FileWatch* watch = WatchOf(db);
    return watch ? watch->damage : std::string();
}
