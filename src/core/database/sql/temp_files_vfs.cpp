#include "core/database/sql/temp_files_vfs.h"

#include <sqlite3.h>

#include <QFile>
#include <QHash>

#include <cstdio>
#include <memory>
#include <mutex>

namespace kestrune::sql::detail {

namespace {

struct TempFilesVfs
{
    sqlite3_vfs vfs; // first: SQLite hands back a pointer to it
    sqlite3_vfs *base = nullptr;
    QByteArray folder;
    QByteArray name;
};

TempFilesVfs *outer(sqlite3_vfs *vfs)
{
    return reinterpret_cast<TempFilesVfs *>(vfs);
}

// The temporary file's name is kept after the base's file object, in the same allocation:
// SQLite holds on to the name it was given for as long as the file is open.
char *nameSlot(sqlite3_vfs *vfs, sqlite3_file *file)
{
    return reinterpret_cast<char *>(file) + outer(vfs)->base->szOsFile;
}

int openFile(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *base = outer(vfs)->base;
    if (name)
        return base->xOpen(base, name, file, flags, outFlags);
    char *slot = nameSlot(vfs, file);
    const QByteArray &folder = outer(vfs)->folder;
    int rc = SQLITE_CANTOPEN;
    for (int attempt = 0; attempt < 8 && rc != SQLITE_OK; ++attempt) {
        sqlite3_uint64 random = 0;
        sqlite3_randomness(sizeof random, &random);
        const int length =
            std::snprintf(slot, size_t(base->mxPathname), "%s/.sqlite-temp-%016llx",
                          folder.constData(), static_cast<unsigned long long>(random));
        // Ended by two zero bytes, as SQLite ends the names it makes itself.
        if (length <= 0 || length + 2 > base->mxPathname)
            break;
        slot[length + 1] = '\0';
        // Removed from the folder as soon as it is open: nothing is left behind, not even
        // after a crash.
        rc = base->xOpen(base, slot, file,
                         flags | SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_EXCLUSIVE |
                             SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE,
                         outFlags);
    }
    // The folder itself refused: the system's temporary folder, as without this VFS.
    if (rc != SQLITE_OK)
        rc = base->xOpen(base, nullptr, file, flags, outFlags);
    return rc;
}

} // namespace

const char *tempFilesVfsFor(const QString &folder)
{
    static std::mutex mutex;
    static QHash<QString, TempFilesVfs *> made;
    std::lock_guard lock(mutex);
    if (TempFilesVfs *known = made.value(folder))
        return known->name.constData();
    sqlite3_vfs *base = sqlite3_vfs_find(nullptr);
    if (!base)
        return nullptr;
    auto vfs = std::make_unique<TempFilesVfs>();
    vfs->base = base;
    vfs->folder = QFile::encodeName(folder);
    vfs->name = "kestrune-temp-" + QByteArray::number(made.size() + 1);
    vfs->vfs = *base;
    vfs->vfs.pNext = nullptr;
    vfs->vfs.zName = vfs->name.constData();
    vfs->vfs.szOsFile = base->szOsFile + base->mxPathname;
    vfs->vfs.xOpen = openFile;
    if (sqlite3_vfs_register(&vfs->vfs, 0) != SQLITE_OK)
        return nullptr;
    const char *name = vfs->name.constData();
    made.insert(folder, vfs.release());
    return name;
}

} // namespace kestrune::sql::detail
