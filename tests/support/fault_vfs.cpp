// SPDX-License-Identifier: GPL-3.0-or-later
// The fault-injecting, power-cutting test VFS; see fault_vfs.h.
#include "fault_vfs.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support::fault_vfs {

// Gives the count kept for the kind of call; a value outside the four kinds gets 0.
int Counts::of(Call c) const
{
    switch (c) {
    case Call::Read: return read;
    case Call::Write: return write;
    case Call::Sync: return sync;
    case Call::Truncate: return truncate;
    }
    return 0;
}

// Gives the kind's name for a test's messages, or "?" for a value outside the four kinds.
const char* name(Call c)
{
    switch (c) {
    case Call::Read: return "read";
    case Call::Write: return "write";
    case Call::Sync: return "sync";
    case Call::Truncate: return "truncate";
    }
    return "?";
}

namespace {

// One change of a file since its last sync, with what it replaced.
struct Undo {
    // True for a truncate record, whose `old` holds the bytes cut off from `offset` up to
    // `oldSize`.
    bool truncate = false;
    sqlite3_int64 offset = 0;   // write: where; truncate: the new size
    sqlite3_int64 length = 0;   // write: how many bytes were written
    sqlite3_int64 oldSize = 0;  // the file's size before the change
    QByteArray old;             // the bytes replaced (those inside oldSize)
};

// What a watched file has changed since its last sync; a cut undoes these changes. The `undo`
// records are kept in the order the changes were made.
struct Shadow {
    std::vector<Undo> undo;
    bool createdUnsynced = false;  // its folder entry is not on the disk yet
};

// A single process-wide state shared by every file of the VFS and by the control functions below.
// Counts start again at arm, while faults, cuts and records stay until cleared.
struct State {
    std::string folder;  // watched folder, with a trailing '/'
    bool armed = false;
    Counts counts;
    // Fault
    bool faultSet = false;
    Call faultCall = Call::Write;
    int faultAt = 0;
    int faultRc = SQLITE_IOERR;
    bool faultPersistent = false;
    int fired = 0;
    // Power cut
    int cutAt = 0;
    Loss loss;
    bool off = false;
    std::map<std::string, Shadow> shadows;         // by path
    std::map<std::string, QByteArray> pendingDeletes;  // deleted, folder not synced: synced contents
};

// A function-local static, so the state exists before the first open whatever the order of
// initialisation.
State& st()
{
    static State s;
    return s;
}

sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs ourVfs;

// `base` must come first, so that SQLite's sqlite3_file pointer can be read as a File. The unix
// VFS's own file follows this struct in the same block, since install sets szOsFile to the sum of
// the two sizes.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
    // Owned by the File and freed in xClose.
    std::string* path;   // null when not watched
    bool dirSyncPending;
};

// A prefix test against the folder with its trailing '/', so "/d/" does not match "/dx/j". Before
// watch is called the folder is empty and no file is watched.
bool isWatched(const char* path)
{
    const State& s = st();
    return path && !s.folder.empty() && std::strncmp(path, s.folder.c_str(), s.folder.size()) == 0;
}

// Counts a call of the kind; true when it must fail (rc set).
bool faultNow(Call call, int* rc)
{
    State& s = st();
    if (!s.armed)
        return false;
    // The call is counted before the fault test, so counts are 1-based: failAt(Write, 3) lets
    // writes 1 and 2 through and fails the third.
    int& n = call == Call::Read ? s.counts.read
             : call == Call::Write ? s.counts.write
             : call == Call::Sync ? s.counts.sync
                                  : s.counts.truncate;
    ++n;
    if (!s.faultSet || s.faultCall != call)
        return false;
    // A one-time fault fires only at call n, so call n+1 passes again. A persistent fault fires at
    // n and at every later call of the kind, and `fired` counts each of them.
    if (n == s.faultAt || (s.faultPersistent && n > s.faultAt)) {
        ++s.fired;
        *rc = s.faultRc;
        return true;
    }
    return false;
}

// --- plain file access for the cut, outside SQLite ---

QByteArray readWhole(const std::string& path)
{
    // A missing or unreadable file reads as empty.
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeWhole(const std::string& path, const QByteArray& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("fault_vfs: cannot write " + path);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A failed or zero-length write ends the loop, and the file keeps the bytes written so
        // far.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

// Applies the undo records from the last back to `keep` (the ones before it
// stay); of record `keep` itself, the first `keepBytes` bytes stay.
void revert(QByteArray& content, const std::vector<Undo>& undo, size_t keep, sqlite3_int64 keepBytes)
{
    // Walks from the newest record down to and including `keep`, so each record restores bytes
    // that the later changes already put back.
    for (size_t i = undo.size(); i-- > keep;) {
        const Undo& u = undo[i];
        if (u.truncate) {
            content.resize(qsizetype(u.oldSize));
            std::memcpy(content.data() + u.offset, u.old.constData(), size_t(u.old.size()));
            continue;
        }
        // Of a torn write, the first keepBytes bytes stay, capped at its length. Example: oldSize
        // 100 and a 20-byte write at 90 (old holds 10 bytes). With keepBytes 15 no old byte is
        // restored and the file ends at max(100, min(105, 120)) = 105, so 5 new bytes past the old
        // end survive.
        const sqlite3_int64 from = (i == keep) ? std::min(keepBytes, u.length) : 0;
        // Bytes that stood in the file get their old value back.
        for (sqlite3_int64 b = from; b < u.old.size(); ++b)
            content[qsizetype(u.offset + b)] = u.old[qsizetype(b)];
        if (i == keep && from > 0) {
            // The part of a torn write that reached the disk past the old end.
            const sqlite3_int64 end = std::max(u.oldSize, std::min(u.offset + from, sqlite3_int64(content.size())));
            content.resize(qsizetype(end));
        } else {
            content.resize(qsizetype(u.oldSize));
        }
    }
}

// The file as it stood at its last sync: every change since then is reverted.
QByteArray syncedContent(const std::string& path, const Shadow& sh)
{
    QByteArray content = readWhole(path);
    revert(content, sh.undo, 0, 0);
    return content;
}

// Keeps everything up to and including the last '/'. For a name with no '/', npos + 1 wraps to 0
// and the folder is empty.
std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

// The folder was synced: its entries (created and deleted files) are on disk.
void folderSynced(const std::string& folder)
{
    // The deletions of files in the folder are now on the disk, so a later cut no longer brings
    // them back.
    State& s = st();
    for (auto& [p, sh] : s.shadows)
        if (folderOf(p) == folder)
            sh.createdUnsynced = false;
    for (auto it = s.pendingDeletes.begin(); it != s.pendingDeletes.end();)
        it = folderOf(it->first) == folder ? s.pendingDeletes.erase(it) : std::next(it);
}

// The power goes: the files on disk become what the disk held.
void cutPower()
{
    State& s = st();
    s.off = true;
    // A file whose folder entry never reached the disk vanishes. The others lose a tail of their
    // unsynced changes, as set by `loss`.
    for (auto& [path, sh] : s.shadows) {
        if (sh.createdUnsynced) {
            ::unlink(path.c_str());
            continue;
        }
        if (sh.undo.empty())
            continue;
        QByteArray content = readWhole(path);
        // Keeps the oldest eighths/8 of the records. Example: 5 records at 4 eighths keep 5*4/8 =
        // 2, so records 2 to 4 are undone, and with `tear` record 2 keeps the first half of its
        // length.
        const size_t keep = std::min(sh.undo.size(), sh.undo.size() * size_t(std::clamp(s.loss.eighths, 0, 8)) / 8);
        const bool tear = s.loss.tear && keep < sh.undo.size();
        revert(content, sh.undo, keep, tear ? sh.undo[keep].length / 2 : 0);
        writeWhole(path, content);
    }
    // Files deleted since the last folder sync come back with their synced contents.
    for (auto& [path, content] : s.pendingDeletes)
        writeWhole(path, content);
    s.shadows.clear();
    s.pendingDeletes.clear();
}

// A sync point: true when the power goes here instead.
bool syncPointCuts()
{
    // Each sync of a watched file and each delete that asks for a folder sync is one sync point,
    // counted only while armed. powerCutAt(n) cuts at the n-th sync point since arm, and 0 never
    // cuts.
    State& s = st();
    if (!s.armed)
        return false;
    ++s.counts.syncPoints;
    return s.cutAt > 0 && s.counts.syncPoints == s.cutAt;
}

// --- the file methods ---

File* F(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}

int xClose(sqlite3_file* f)
{
    File* file = F(f);
    // Forwards only when the real file was opened; the path is freed either way.
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    delete file->path;
    file->path = nullptr;
    return rc;
}

int xRead(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off)
{
    File* file = F(f);
    if (file->path) {
        // After a cut, every access to a watched file fails until reboot, as it would on a machine
        // without power.
        if (st().off)
            return SQLITE_IOERR_READ;
        int rc = 0;
        if (faultNow(Call::Read, &rc))
            return rc;
    }
    return file->real->pMethods->xRead(file->real, buf, amt, off);
}

int xWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off)
{
    File* file = F(f);
    if (file->path) {
        if (st().off)
            return SQLITE_IOERR_WRITE;
        int rc = 0;
        if (faultNow(Call::Write, &rc))
            return rc;
        // The undo record is made only after the fault test, so a write that failed leaves no
        // record to revert.
        Undo u;
        u.offset = off;
        u.length = amt;
        file->real->pMethods->xFileSize(file->real, &u.oldSize);
        // The part of the write that lands inside the current file. Example: size 100, 20 bytes at
        // 90 gives 10; a write at 120 gives 0, and then the revert only shrinks the file back.
        const sqlite3_int64 inside = std::max<sqlite3_int64>(0, std::min<sqlite3_int64>(amt, u.oldSize - off));
        if (inside > 0) {
            u.old.resize(qsizetype(inside));
            file->real->pMethods->xRead(file->real, u.old.data(), int(inside), off);
        }
        st().shadows[*file->path].undo.push_back(std::move(u));
    }
    return file->real->pMethods->xWrite(file->real, buf, amt, off);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    File* file = F(f);
    if (file->path) {
        if (st().off)
            return SQLITE_IOERR_TRUNCATE;
        int rc = 0;
        if (faultNow(Call::Truncate, &rc))
            return rc;
        Undo u;
        u.truncate = true;
        u.offset = size;
        file->real->pMethods->xFileSize(file->real, &u.oldSize);
        // Shrinking keeps the bytes cut off. Otherwise nothing is saved, and oldSize and offset
        // both become the larger size.
        if (u.oldSize > size) {
            u.old.resize(qsizetype(u.oldSize - size));
            file->real->pMethods->xRead(file->real, u.old.data(), int(u.old.size()), size);
        } else {
            u.oldSize = std::max(u.oldSize, size);
            u.offset = u.oldSize;
        }
        st().shadows[*file->path].undo.push_back(std::move(u));
    }
    return file->real->pMethods->xTruncate(file->real, size);
}

int xSync(sqlite3_file* f, int flags)
{
    File* file = F(f);
    if (!file->path)
        return file->real->pMethods->xSync(file->real, flags);
    if (st().off)
        return SQLITE_IOERR_FSYNC;
    // The cut is tested before the sync fault, so at a cut point the power goes even when a sync
    // fault is also due.
    if (syncPointCuts()) {
        cutPower();
        return SQLITE_IOERR_FSYNC;
    }
    int rc = 0;
    if (faultNow(Call::Sync, &rc))
        return rc;
    // The real fsync is left out: what the disk holds after a cut is decided
    // here, and thousands of real syncs would only make the sweep slow.
    (void)flags;
    // What was written is now on the disk, so a later cut keeps it whole.
    st().shadows[*file->path].undo.clear();
    // The first sync of a new journal or WAL also makes the entries of its folder durable,
    // including a new database file created beside it.
    if (file->dirSyncPending) {
        file->dirSyncPending = false;
        folderSynced(folderOf(*file->path));
    }
    return SQLITE_OK;
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    File* file = F(f);
    // Size and lock calls fail after a cut, while unlocking and the other calls below still reach
    // the real file.
    if (file->path && st().off)
        return SQLITE_IOERR_FSTAT;
    return file->real->pMethods->xFileSize(file->real, size);
}

int xLock(sqlite3_file* f, int level)
{
    File* file = F(f);
    if (file->path && st().off)
        return SQLITE_IOERR_LOCK;
    return file->real->pMethods->xLock(file->real, level);
}

int xUnlock(sqlite3_file* f, int level)
{
    return F(f)->real->pMethods->xUnlock(F(f)->real, level);
}

int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return F(f)->real->pMethods->xCheckReservedLock(F(f)->real, out);
}

int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return F(f)->real->pMethods->xFileControl(F(f)->real, op, arg);
}

int xSectorSize(sqlite3_file* f)
{
    return F(f)->real->pMethods->xSectorSize(F(f)->real);
}

int xDeviceCharacteristics(sqlite3_file* f)
{
    return F(f)->real->pMethods->xDeviceCharacteristics(F(f)->real);
}

int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** p)
{
    return F(f)->real->pMethods->xShmMap(F(f)->real, page, size, extend, p);
}

int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return F(f)->real->pMethods->xShmLock(F(f)->real, offset, n, flags);
}

void xShmBarrier(sqlite3_file* f)
{
    F(f)->real->pMethods->xShmBarrier(F(f)->real);
}

int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return F(f)->real->pMethods->xShmUnmap(F(f)->real, deleteFlag);
}

// Version 2: no memory-mapped reads, which would go round the counting.
const sqlite3_io_methods ioMethods = {
    2,           xClose,      xRead,         xWrite,     xTruncate,   xSync,
    xFileSize,   xLock,       xUnlock,       xCheckReservedLock,      xFileControl,
    xSectorSize, xDeviceCharacteristics,     xShmMap,    xShmLock,    xShmBarrier,
    xShmUnmap,   nullptr,     nullptr,
};

// --- the VFS methods ---

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = F(f);
    // The real file lives in the bytes right after this File; see szOsFile in install.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->path = nullptr;
    file->dirSyncPending = false;
    // A null pMethods tells SQLite there is nothing to close when the open fails. It is set once
    // the real VFS has given its file methods, so that xClose then forwards to them.
    f->pMethods = nullptr;
    const bool watched = isWatched(name);
    if (watched && st().off)
        return SQLITE_CANTOPEN;
    // Tested before the real open, because an open with SQLITE_OPEN_CREATE makes the file exist.
    const bool existed = name && ::access(name, F_OK) == 0;
    const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
    if (file->real->pMethods)
        f->pMethods = &ioMethods;
    // A path is kept only for a successful open of a watched file; any other file passes straight
    // through every method.
    if (rc == SQLITE_OK && watched) {
        file->path = new std::string(name);
        const int type = flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL);
        if (!existed && (flags & SQLITE_OPEN_CREATE)) {
            Shadow& sh = st().shadows[*file->path];
            sh.undo.clear();
            sh.createdUnsynced = true;
            // The unix VFS syncs the folder at the first sync of a new journal.
            file->dirSyncPending = type != 0;
        }
    }
    return rc;
}

int vDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    if (!isWatched(name))
        return realVfs->xDelete(realVfs, name, syncDir);
    State& s = st();
    if (s.off)
        return SQLITE_IOERR_DELETE;
    const std::string path(name);
    auto sh = s.shadows.find(path);
    // A file created since the last folder sync was never on the disk, so deleting it leaves
    // nothing for a cut to bring back.
    const bool created = sh != s.shadows.end() && sh->second.createdUnsynced;
    // Until the folder is synced, the disk still holds the file as last synced.
    if (!created && !s.pendingDeletes.count(path))
        s.pendingDeletes[path] = sh != s.shadows.end() ? syncedContent(path, sh->second) : readWhole(path);
    if (sh != s.shadows.end())
        s.shadows.erase(sh);
    // Without a folder sync the file is unlinked, but its pending delete stays until some later
    // sync of the folder.
    if (!syncDir)
        return realVfs->xDelete(realVfs, name, 0);
    // The cut happens after the unlink, so cutPower writes the file back from pendingDeletes.
    if (syncPointCuts()) {
        // Unlinked, but the power goes before the folder reaches the disk.
        realVfs->xDelete(realVfs, name, 0);
        cutPower();
        return SQLITE_IOERR_DIR_FSYNC;
    }
    // A successful delete counts as a folder sync, which also makes the other entries of the
    // folder durable.
    const int rc = realVfs->xDelete(realVfs, name, 0);  // the folder sync is played here, as the file syncs are
    if (rc == SQLITE_OK)
        folderSynced(folderOf(path));
    return rc;
}

int vAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return realVfs->xAccess(realVfs, name, flags, out);
}

int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return realVfs->xFullPathname(realVfs, name, n, out);
}

void* vDlOpen(sqlite3_vfs*, const char* name) { return realVfs->xDlOpen(realVfs, name); }
void vDlError(sqlite3_vfs*, int n, char* msg) { realVfs->xDlError(realVfs, n, msg); }
void (*vDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return realVfs->xDlSym(realVfs, h, sym); }
void vDlClose(sqlite3_vfs*, void* h) { realVfs->xDlClose(realVfs, h); }
int vRandomness(sqlite3_vfs*, int n, char* out) { return realVfs->xRandomness(realVfs, n, out); }
int vSleep(sqlite3_vfs*, int us) { return realVfs->xSleep(realVfs, us); }
int vCurrentTime(sqlite3_vfs*, double* t) { return realVfs->xCurrentTime(realVfs, t); }
int vGetLastError(sqlite3_vfs*, int n, char* out) { return realVfs->xGetLastError(realVfs, n, out); }
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return realVfs->xCurrentTimeInt64(realVfs, t); }

} // namespace

void install()
{
    // A second call does nothing.
    if (realVfs)
        return;
    realVfs = sqlite3_vfs_find("unix");
    if (!realVfs)
        throw std::runtime_error("fault_vfs: no unix VFS");
    std::memset(&ourVfs, 0, sizeof ourVfs);
    ourVfs.iVersion = 2;
    // Room for this File and the unix VFS's file in one block, as vOpen lays them out.
    ourVfs.szOsFile = int(sizeof(File)) + realVfs->szOsFile;
    ourVfs.mxPathname = realVfs->mxPathname;
    ourVfs.zName = "scrivlo-test-faults";
    ourVfs.xOpen = vOpen;
    ourVfs.xDelete = vDelete;
    ourVfs.xAccess = vAccess;
    ourVfs.xFullPathname = vFullPathname;
    ourVfs.xDlOpen = vDlOpen;
    ourVfs.xDlError = vDlError;
    ourVfs.xDlSym = vDlSym;
    ourVfs.xDlClose = vDlClose;
    ourVfs.xRandomness = vRandomness;
    ourVfs.xSleep = vSleep;
    ourVfs.xCurrentTime = vCurrentTime;
    ourVfs.xGetLastError = vGetLastError;
    ourVfs.xCurrentTimeInt64 = vCurrentTimeInt64;
    // Registered as the default VFS, so every connection that names no VFS goes through this one.
    if (sqlite3_vfs_register(&ourVfs, 1) != SQLITE_OK)
        throw std::runtime_error("fault_vfs: cannot register");
}

void watch(const QString& folder)
{
    State& s = st();
    // A canonical path with a trailing '/' for isWatched's prefix test. The records of any folder
    // watched before are dropped.
    s.folder = QFile::encodeName(QFileInfo(folder).canonicalFilePath()).toStdString() + "/";
    s.shadows.clear();
    s.pendingDeletes.clear();
}

void arm()
{
    State& s = st();
    // Restarts the call and sync-point counts, but leaves any set fault or cut point as it was.
    s.counts = {};
    s.armed = true;
}

void disarm()
{
    st().armed = false;
}

Counts counts()
{
    return st().counts;
}

void failAt(Call call, int n, int rc, bool persistent)
{
    State& s = st();
    s.faultSet = true;
    s.faultCall = call;
    s.faultAt = n;
    s.faultRc = rc;
    s.faultPersistent = persistent;
    // Each failAt starts the fired count again, while clearFaults keeps it for faultsFired to
    // read.
    s.fired = 0;
}

void clearFaults()
{
    st().faultSet = false;
}

int faultsFired()
{
    return st().fired;
}

void powerCutAt(int n, Loss loss)
{
    State& s = st();
    // n counts sync points from the last arm; 0 turns the cut off.
    s.cutAt = n;
    s.loss = loss;
}

void cutNow(Loss loss)
{
    // Cuts at once, whether or not the VFS is armed.
    st().loss = loss;
    cutPower();
}

bool poweredOff()
{
    return st().off;
}

void reboot()
{
    State& s = st();
    // The power comes back with the files as cutPower left them. Faults, the cut point and all
    // change records are cleared, the VFS is disarmed, and the watched folder stays.
    s.off = false;
    s.cutAt = 0;
    s.faultSet = false;
    s.armed = false;
    s.shadows.clear();
    s.pendingDeletes.clear();
}

} // namespace testing_support::fault_vfs
