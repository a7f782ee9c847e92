#pragma once

#include "core/common/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

/// A failure of the operating system on a file or directory.
class FileSystemException : public KestruneException
{
public:
    FileSystemException(QString message, QString path, std::optional<QString> osError = {});

    const QString &path() const { return m_path; }
    const std::optional<QString> &osError() const { return m_osError; }
    /// "FileSystemException: <message>, path = '<path>' (OS Error: <text>)".
    QString textForm() const override;

private:
    QString m_path;
    std::optional<QString> m_osError;
};

/// File operations on full paths. Whole-file writes replace the file atomically, so a crash
/// mid-write leaves either the old content or the new, never a mix.
namespace appfiles {

/// Creates the directory and all missing parents; an existing directory is no error.
QCoro::Task<> ensureDirectory(QString path);
/// ensureDirectory for folders of the user's data: the directory itself is the owner's only
/// (0700), an older one that others could read is tightened.
QCoro::Task<> ensurePrivateDirectory(QString path);
/// Takes the group's and others' rights from an existing file or directory (a file becomes
/// at most 0600, a directory 0700); nothing when it is missing or already private. False
/// when the system refused (a read-only file system): the file stays usable as it was.
bool restrictToOwner(const QString &path) noexcept;
/// Writes the text as UTF-8 as the file's whole content, creating missing parent folders.
QCoro::Task<> writeString(QString path, QString text);
/// writeString for files that hold secrets the hosted daemon must read in the clear (its
/// configuration and env file): readable and writable by the owner only (0600), also while
/// the new content is being written.
QCoro::Task<> writeOwnerOnlyString(QString path, QString text);
/// The whole content decoded as UTF-8, or none when no file is there (a directory is no
/// file). Text that is not valid UTF-8 throws FormatException.
QCoro::Task<std::optional<QString>> readString(QString path);
/// True only when a file (not a directory) exists at the path.
QCoro::Task<bool> exists(QString path);
/// Deletes the file, else the directory with all its content, else nothing. A symbolic link
/// is removed itself, never what it points to.
QCoro::Task<> remove(QString path);
/// Moves a file or directory to `to`, creating the missing parents of `to`; an existing file
/// at `to` is replaced. A missing source does nothing.
QCoro::Task<> rename(QString from, QString to);
/// True when a directory exists at the path.
QCoro::Task<bool> isDirectory(QString path);
/// Full paths of the directory's direct subdirectories, in the order the system lists them;
/// empty when no directory is there.
QCoro::Task<QStringList> listDirectories(QString path);
/// Writes the bytes as the file's whole content, creating missing parent folders, and has
/// them on the disk before it completes.
QCoro::Task<> writeBytes(QString path, QByteArray bytes);

/// ensurePrivateDirectory, writeString and readString done on the calling thread, which waits
/// for the disk: for work already off the UI thread.
void ensurePrivateDirectoryNow(const QString &path);
void writeStringNow(const QString &path, const QString &text);
std::optional<QString> readStringNow(const QString &path);

} // namespace appfiles
} // namespace kestrune
