/*
 * Replaces a file in steps whose order matters: the folder is created, a QSaveFile is opened,
 * restricted to its owner, written, synced and committed, and last the folder is synced. A failure
 * up to the commit throws and leaves the old file in place.
 */
#include "core/runtime/owner_only_file.h"

#include "core/storage/app_files_io.h"

#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune {

namespace {

// Syncs the folder's entry, so that the rename made by the commit survives a power loss. Errors
// are ignored, as the new file is already in place.
void syncDirectory(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QCoro::Task<> writeOwnerOnlyFile(QString path, QString text)
{
    const QString folder = QFileInfo(path).absolutePath();
    co_await appfiles::ensureDirectory(folder);
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemException(QStringLiteral("Cannot open file"), path, file.errorString());
    // The temporary file takes the final permissions before it replaces the old file, so the
    // secret is never readable by others, not even for a moment.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Read first, because cancelWriting sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot set permissions"), path, reason);
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot write file"), path, reason);
    }
    // Flushing only hands the bytes to the kernel; they must be on disk before the rename.
    if (::fsync(file.handle()) != 0) {
        const QString reason = qt_error_string(errno);
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot flush file"), path, reason);
    }
    if (!file.commit())
        throw FileSystemException(QStringLiteral("Cannot write file"), path, file.errorString());
    syncDirectory(folder);
}

} // namespace kestrune
