// SPDX-License-Identifier: GPL-3.0-or-later
// The layer over SQLite's default VFS; see journal_vfs.h.
#include "store/sqlite/journal_vfs.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <string>

namespace store::detail {

namespace {

struct Layer {
    sqlite3_vfs vfs {};
    sqlite3_vfs* base = nullptr;
    std::string name;
};

sqlite3_vfs* baseOf(sqlite3_vfs* vfs)
{
    return static_cast<Layer*>(vfs->pAppData)->base;
}

// A rollback journal: the base VFS's file, placed right after this header in
// the memory SQLite gives the layer's file.
struct JournalFile {
    sqlite3_file file;
    sqlite3_file* real;
    bool emptied;  // truncated to no bytes, and not written since
    // What the journal held before it was emptied, until the sync after.
    std::string* before;
};
constexpr int kHeaderSize = int((sizeof(JournalFile) + 7) / 8 * 8);
// The unix VFS reads and writes less than 128 KiB at a time (SQLite itself
// asks for a page at most).
constexpr sqlite3_int64 kChunk = 65536;

JournalFile* journal(sqlite3_file* f)
{
    return reinterpret_cast<JournalFile*>(f);
}
sqlite3_file* real(sqlite3_file* f)
{
    return journal(f)->real;
}

int jClose(sqlite3_file* f)
{
    delete journal(f)->before;
    journal(f)->before = nullptr;
    return real(f)->pMethods->xClose(real(f));
}
int jRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int jWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    journal(f)->emptied = false;
    journal(f)->before->clear();
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int jTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    JournalFile* j = journal(f);
    j->before->clear();
    sqlite3_int64 had = 0;
    if (size == 0 && real(f)->pMethods->xFileSize(real(f), &had) == SQLITE_OK && had > 0) {
        // Read from the system's cache: SQLite has just written it. When it
        // cannot be read, there is nothing to write back: a failed sync then
        // stays a failure, with the save kept.
        j->before->resize(size_t(had));
        for (sqlite3_int64 at = 0; at < had; at += kChunk) {
            const int amount = int(std::min<sqlite3_int64>(kChunk, had - at));
            if (real(f)->pMethods->xRead(real(f), j->before->data() + at, amount, at) != SQLITE_OK) {
                j->before->clear();
                break;
            }
        }
    }
    const int rc = real(f)->pMethods->xTruncate(real(f), size);
    j->emptied = rc == SQLITE_OK && size == 0;
    if (!j->emptied)
        j->before->clear();
    return rc;
}
int jSync(sqlite3_file* f, int flags)
{
    JournalFile* j = journal(f);
    const int rc = real(f)->pMethods->xSync(real(f), flags);
    if (rc != SQLITE_OK && j->emptied && !j->before->empty()) {
        // The journal whole again: the save reported as failed is undone at
        // the next reading of the file.
        const sqlite3_int64 had = sqlite3_int64(j->before->size());
        int written = SQLITE_OK;
        for (sqlite3_int64 at = 0; at < had && written == SQLITE_OK; at += kChunk)
            written = real(f)->pMethods->xWrite(real(f), j->before->data() + at,
                                                int(std::min<sqlite3_int64>(kChunk, had - at)), at);
        j->emptied = written != SQLITE_OK;
    }
    j->before->clear();
    return rc;
}
int jFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int jLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int jUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int jCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int jFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int jSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int jDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: SQLite asks a journal for nothing of the later versions (shared
// memory and memory mapping are the database file's).
const sqlite3_io_methods journalMethods = {
    1,        jClose,      jRead,           jWrite,       jTruncate,         jSync,
    jFileSize, jLock,      jUnlock,         jCheckReservedLock, jFileControl, jSectorSize,
    jDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int lOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_vfs* base = baseOf(vfs);
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) == 0)
        return base->xOpen(base, name, file, flags, outFlags);  // the base's own file, with its own methods
    JournalFile* j = journal(file);
    j->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
    j->real->pMethods = nullptr;
    j->emptied = false;
    j->before = nullptr;
    const int rc = base->xOpen(base, name, j->real, flags, outFlags);
    if (j->real->pMethods) {
        j->before = new std::string;
        j->file.pMethods = &journalMethods;
    } else {
        j->file.pMethods = nullptr;
    }
    return rc;
}

int lDelete(sqlite3_vfs* v, const char* name, int syncDir)
{
    return baseOf(v)->xDelete(baseOf(v), name, syncDir);
}
int lAccess(sqlite3_vfs* v, const char* name, int flags, int* out)
{
    return baseOf(v)->xAccess(baseOf(v), name, flags, out);
}
int lFullPathname(sqlite3_vfs* v, const char* name, int size, char* out)
{
    return baseOf(v)->xFullPathname(baseOf(v), name, size, out);
}
void* lDlOpen(sqlite3_vfs* v, const char* name)
{
    return baseOf(v)->xDlOpen(baseOf(v), name);
}
void lDlError(sqlite3_vfs* v, int size, char* out)
{
    baseOf(v)->xDlError(baseOf(v), size, out);
}
void (*lDlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void)
{
    return baseOf(v)->xDlSym(baseOf(v), handle, symbol);
}
void lDlClose(sqlite3_vfs* v, void* handle)
{
    baseOf(v)->xDlClose(baseOf(v), handle);
}
int lRandomness(sqlite3_vfs* v, int size, char* out)
{
    return baseOf(v)->xRandomness(baseOf(v), size, out);
}
int lSleep(sqlite3_vfs* v, int microseconds)
{
    return baseOf(v)->xSleep(baseOf(v), microseconds);
}
int lCurrentTime(sqlite3_vfs* v, double* out)
{
    return baseOf(v)->xCurrentTime(baseOf(v), out);
}
int lGetLastError(sqlite3_vfs* v, int size, char* out)
{
    return baseOf(v)->xGetLastError(baseOf(v), size, out);
}
int lCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out)
{
    return baseOf(v)->xCurrentTimeInt64(baseOf(v), out);
}
int lSetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call)
{
    return baseOf(v)->xSetSystemCall(baseOf(v), name, call);
}
sqlite3_syscall_ptr lGetSystemCall(sqlite3_vfs* v, const char* name)
{
    return baseOf(v)->xGetSystemCall(baseOf(v), name);
}
const char* lNextSystemCall(sqlite3_vfs* v, const char* name)
{
    return baseOf(v)->xNextSystemCall(baseOf(v), name);
}

Layer* makeLayer(sqlite3_vfs* base)
{
    auto* layer = new Layer;  // registered with SQLite for the rest of the run
    layer->base = base;
    layer->name = std::string("scrivlo-journal-over-") + base->zName;
    sqlite3_vfs& v = layer->vfs;
    v.iVersion = base->iVersion < 3 ? base->iVersion : 3;
    v.szOsFile = kHeaderSize + base->szOsFile;
    v.mxPathname = base->mxPathname;
    v.zName = layer->name.c_str();
    v.pAppData = layer;
    v.xOpen = lOpen;
    v.xDelete = lDelete;
    v.xAccess = lAccess;
    v.xFullPathname = lFullPathname;
    v.xDlOpen = base->xDlOpen ? lDlOpen : nullptr;
    v.xDlError = base->xDlError ? lDlError : nullptr;
    v.xDlSym = base->xDlSym ? lDlSym : nullptr;
    v.xDlClose = base->xDlClose ? lDlClose : nullptr;
    v.xRandomness = lRandomness;
    v.xSleep = lSleep;
    v.xCurrentTime = lCurrentTime;
    v.xGetLastError = lGetLastError;
    if (v.iVersion >= 2)
        v.xCurrentTimeInt64 = base->xCurrentTimeInt64 ? lCurrentTimeInt64 : nullptr;
    if (v.iVersion >= 3) {
        v.xSetSystemCall = base->xSetSystemCall ? lSetSystemCall : nullptr;
        v.xGetSystemCall = base->xGetSystemCall ? lGetSystemCall : nullptr;
        v.xNextSystemCall = base->xNextSystemCall ? lNextSystemCall : nullptr;
    }
    sqlite3_vfs_register(&layer->vfs, 0);
    return layer;
}

} // namespace

const char* journalLayerName()
{
    static std::mutex mutex;
    static std::map<sqlite3_vfs*, Layer*> layers;
    sqlite3_initialize();
    const std::lock_guard<std::mutex> lock(mutex);
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    Layer*& layer = layers[base];
    if (!layer)
        layer = makeLayer(base);
    return layer->name.c_str();
}

} // namespace store::detail
