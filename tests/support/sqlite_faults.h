// SQLite I/O that fails on demand. A VFS over the system's one counts every
// write, sync and truncation of every file SQLite opens (database, WAL,
// journal) and fails the one numbered `failAt`, or, like a full disk, that
// one and all after it. Syncs are counted and may fail but never reach the
// disk: the tests break I/O calls, not the power, and run much faster so. The cipher layer of SQLite3 Multiple Ciphers
// is put on top and made the default, so encrypted files go through it too and the store needs no seam of its own.
// Header-only; install once per process before the first file is opened.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sqlite_faults {

enum Kind : unsigned { kWrite = 1, kSync = 2, kTruncate = 4, kAll = 7 };

struct State {
    std::atomic<long> count{0};
    std::atomic<long> failAt{0};  // 0: never fail
    std::atomic<bool> sticky{false};
    std::atomic<unsigned> kinds{kAll};
    std::atomic<int> writeError{SQLITE_IOERR_WRITE};
    std::atomic<long> fired{0};
    sqlite3_vfs* real = nullptr;
};

inline State& state() {
    static State s;
    return s;
}

// SQLITE_OK, or the error this operation is to fail with.
inline int Fault(Kind kind, int error) {
    State& s = state();
    if (!(s.kinds.load() & kind)) return SQLITE_OK;
    const long n = ++s.count;
    const long at = s.failAt.load();
    if (at == 0 || n < at || (n > at && !s.sticky.load())) return SQLITE_OK;
    ++s.fired;
    return error;
}

struct File {
    sqlite3_file base;
    sqlite3_file* real;  // follows this struct in the same allocation
};

inline sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

inline int Close(sqlite3_file* f) {
    sqlite3_file* r = Real(f);
    int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}
inline int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
    return Real(f)->pMethods->xRead(Real(f), p, n, off);
}
inline int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
    if (int rc = Fault(kWrite, state().writeError.load())) return rc;
    return Real(f)->pMethods->xWrite(Real(f), p, n, off);
}
inline int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (int rc = Fault(kTruncate, SQLITE_IOERR_TRUNCATE)) return rc;
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
inline int Sync(sqlite3_file*, int flags) {
    (void)flags;
    return Fault(kSync, SQLITE_IOERR_FSYNC);
}
inline int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
inline int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
inline int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
inline int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
inline int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
inline int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
inline int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
inline int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, p);
}
inline int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
inline void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
inline int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
inline int Fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** p) {
    return Real(f)->pMethods->xFetch(Real(f), off, n, p);
}
inline int Unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), off, p); }

inline const sqlite3_io_methods* Methods(int version) {
    static const sqlite3_io_methods methods[3] = {
        {1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl, SectorSize,
         DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl, SectorSize,
         DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, nullptr, nullptr},
        {3, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl, SectorSize,
         DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch},
    };
    return &methods[version < 1 ? 0 : version > 3 ? 2 : version - 1];
}

inline int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->base.pMethods = nullptr;
    sqlite3_vfs* real = state().real;
    int rc = real->xOpen(real, name, file->real, flags, outFlags);
    if (file->real->pMethods) f->pMethods = Methods(file->real->pMethods->iVersion);
    return rc;
}
inline int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    return state().real->xDelete(state().real, name, syncDir);
}
inline int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return state().real->xAccess(state().real, name, flags, out);
}
inline int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return state().real->xFullPathname(state().real, name, n, out);
}
inline int Randomness(sqlite3_vfs*, int n, char* out) { return state().real->xRandomness(state().real, n, out); }
inline int Sleep(sqlite3_vfs*, int us) { return state().real->xSleep(state().real, us); }
inline int CurrentTime(sqlite3_vfs*, double* out) { return state().real->xCurrentTime(state().real, out); }
inline int GetLastError(sqlite3_vfs*, int n, char* out) { return state().real->xGetLastError(state().real, n, out); }
inline int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return state().real->xCurrentTimeInt64(state().real, out);
}

// Registers the counting VFS under the cipher layer and makes that pair the
// default. Safe to call more than once.
inline bool Install() {
    static bool installed = [] {
        sqlite3_initialize();
        State& s = state();
        s.real = sqlite3_vfs_find("unix");
        if (!s.real) return false;
        static sqlite3_vfs vfs;
        std::memset(&vfs, 0, sizeof vfs);
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(File)) + s.real->szOsFile;
        vfs.mxPathname = s.real->mxPathname;
        vfs.zName = "tavri-faults";
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return false;
        return sqlite3mc_vfs_create("tavri-faults", 1) == SQLITE_OK;
    }();
    return installed;
}

// Counting only, from zero.
inline void Count(unsigned kinds = kAll) {
    State& s = state();
    s.failAt = 0;
    s.kinds = kinds;
    s.count = 0;
    s.fired = 0;
}

// Fails operation number `at` (1-based, of the chosen kinds), and with
// `sticky` every one after it too. A write fails with writeError
// (SQLITE_IOERR_WRITE or SQLITE_FULL), a sync with SQLITE_IOERR_FSYNC, a
// truncation with SQLITE_IOERR_TRUNCATE.
inline void Arm(long at, bool sticky, unsigned kinds = kAll, int writeError = SQLITE_IOERR_WRITE) {
    State& s = state();
    s.failAt = 0;
    s.count = 0;
    s.fired = 0;
    s.kinds = kinds;
    s.sticky = sticky;
    s.writeError = writeError;
    s.failAt = at;
}

inline void Disarm() { state().failAt = 0; }
inline long Counted() { return state().count.load(); }
inline long Fired() { return state().fired.load(); }

}  // namespace sqlite_faults
