/*
 * Does the disk work for full paths: directories, whole-file reads and writes, moves, deletions
 * and listings. Every write goes through writeWholeFile, which fills a temporary file, forces it
 * to disk, swaps it in and then syncs the folder. The coroutines contain no co_await, so their
 * work is done on the thread that runs them. Failures reported by the system become a
 * FileSystemException carrying the path and, where known, the system's reason.
 */
#include "core/storage/app_files_io.h"

#include "core/storage/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrune {

FileSystemException::FileSystemException(QString message, QString path,
                                         std::optional<QString> osError)
    : KestruneException(std::move(message))
    , m_path(std::move(path))
    , m_osError(std::move(osError))
{}

QString FileSystemException::textForm() const
{
    QString text = QStringLiteral("FileSystemException: ") + message();
    // The path and the system's reason are each left out when missing. Each arg() fills its own
    // literal, so a "%1" inside a path or message is not taken for a placeholder.
    if (!m_path.isEmpty())
        text += QStringLiteral(", path = '%1'").arg(m_path);
    if (m_osError)
        text += QStringLiteral(" (OS Error: %1)").arg(*m_osError);
    return text;
}

namespace appfiles {
namespace {

fs::path nativePath(const QString &path)
{
    // Uses the same byte encoding as QFile, so the std::filesystem calls and the Qt calls reach
    // the same file.
    return fs::path(QFile::encodeName(path).toStdString());
}

QString osText(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

void createDirectories(const QString &path)
{
    std::error_code error;
    fs::create_directories(nativePath(path), error);
    if (error)
        throw FileSystemException(QStringLiteral("Creation failed"), path, osText(error));
}

void createParent(const QString &path)
{
    // absolutePath resolves a bare name such as "a.txt" against the current directory, so there is
    // always a folder to create.
    createDirectories(QFileInfo(path).absolutePath());
}

/// fsync on a directory makes a rename inside it durable.
void syncDirectory(const QString &path)
{
    // Best effort: the new file is already in place by now, so a folder that cannot be opened or
    // synced is not reported as a failed write.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void writeWholeFile(const QString &path, const QByteArray &bytes, bool ownerOnly = false)
{
    createParent(path);
    QSaveFile file(path);
    // Unbuffered: a buffered write on a full disk reports a short count with "Unknown error",
    // while a direct one fails with the system's reason ("No space left on device").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileSystemException(QStringLiteral("Cannot open file"), path, file.errorString());
    // The temporary file takes the final permissions before it replaces the old file, so a
    // secret is never readable by others, not even for a moment.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // The reason is copied first because cancelWriting replaces the file's error text with its
        // own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot set permissions"), path, reason);
    }
    if (!writeFully(file, bytes)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot write file"), path, reason);
    }
    // The bytes must reach the disk before the rename in commit; otherwise a crash could leave the
    // final name on an empty or partial file. The file is unbuffered, so Qt holds nothing back
    // that fsync would miss.
    if (::fsync(file.handle()) != 0) {
        const QString reason = qt_error_string(errno);
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("Cannot flush file"), path, reason);
    }
    if (!file.commit())
        throw FileSystemException(QStringLiteral("Cannot write file"), path, file.errorString());
    syncDirectory(QFileInfo(path).absolutePath());
}

bool isDirectoryAt(const QString &path)
{
    std::error_code error;
    return fs::is_directory(nativePath(path), error);
}

bool isFileAt(const QString &path)
{
    std::error_code error;
    const auto status = fs::status(nativePath(path), error);
    // Links are followed, so a dangling link is no file, while anything else that exists and is
    // not a directory counts, pipes and devices included.
    return !error && fs::exists(status) && !fs::is_directory(status);
}

} // namespace

QCoro::Task<> ensureDirectory(QString path)
{
    createDirectories(path);
    co_return;
}

QCoro::Task<> ensurePrivateDirectory(QString path)
{
    ensurePrivateDirectoryNow(path);
    co_return;
}

void ensurePrivateDirectoryNow(const QString &path)
{
    createDirectories(path);
    // The result is dropped on purpose of the contract here: a folder whose rights the system will
    // not change does not fail the call.
    restrictToOwner(path);
}

bool restrictToOwner(const QString &path) noexcept
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // lstat looks at the link itself, whereas chmod would follow it, so a link is skipped and its
    // target keeps its rights. A missing path also counts as success.
    if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return true;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    // Keeps only the owner's bits: 0755 becomes 0700 and 0644 becomes 0600. Owner rights that were
    // absent are not added.
    return ::chmod(native.constData(), info.st_mode & S_IRWXU) == 0;
}

QCoro::Task<> writeString(QString path, QString text)
{
    writeStringNow(path, text);
    co_return;
}

void writeStringNow(const QString &path, const QString &text)
{
    writeWholeFile(path, text.toUtf8());
}

QCoro::Task<> writeOwnerOnlyString(QString path, QString text)
{
    writeWholeFile(path, text.toUtf8(), true);
    co_return;
}

QCoro::Task<std::optional<QString>> readString(QString path)
{
    co_return readStringNow(path);
}

std::optional<QString> readStringNow(const QString &path)
{
    // Tells "no file" from "cannot be read": the first gives none, while a file that is there but
    // does not open throws.
    if (!isFileAt(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file"), path, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so without this check a partial read would
    // pass for the whole content.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemException(QStringLiteral("Cannot read file"), path, file.errorString());
    // Stateless makes a character cut off at the end of the file an error instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // decode returns a lazy proxy, and the conversion to QString does the decoding. With auto
    // here, hasError would be asked before anything had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("Invalid UTF-8 in file '%1'").arg(path));
    return text;
}

QCoro::Task<bool> exists(QString path)
{
    co_return isFileAt(path);
}

QCoro::Task<> remove(QString path)
{
    const fs::path native = nativePath(path);
    std::error_code error;
    // Looks at the link itself, so a dangling link is still found and removed.
    const auto status = fs::symlink_status(native, error);
    if (error || !fs::exists(status))
        co_return;
    // remove_all never follows a symbolic link, so a link to a folder loses only the link.
    if (fs::is_directory(status))
        fs::remove_all(native, error);
    else
        fs::remove(native, error);
    if (error)
        throw FileSystemException(QStringLiteral("Deletion failed"), path, osText(error));
}

QCoro::Task<> rename(QString from, QString to)
{
    std::error_code error;
    // The source is checked before the parents of the target are made, so a missing source leaves
    // no new folders behind.
    if (!fs::exists(fs::status(nativePath(from), error)))
        co_return;
    createParent(to);
    // rename(2): replaces an existing file at the target, as a move on this system does.
    fs::rename(nativePath(from), nativePath(to), error);
    if (error)
        throw FileSystemException(QStringLiteral("Cannot rename to '%1'").arg(to), from,
                                  osText(error));
}

QCoro::Task<bool> isDirectory(QString path)
{
    co_return isDirectoryAt(path);
}

QCoro::Task<QStringList> listDirectories(QString path)
{
    QStringList result;
    if (!isDirectoryAt(path))
        co_return result;
    std::error_code error;
    // If the folder cannot be opened, the iterator equals the end iterator and error is set, so
    // the loop is skipped and the check after it throws. A failed increment ends the loop the same
    // way.
    fs::directory_iterator it(nativePath(path), error);
    const QDir dir(path);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // A separate error code, so an entry whose type cannot be read is left out without ending
        // the listing. Links to directories are listed, because is_directory follows them.
        std::error_code typeError;
        if (it->is_directory(typeError))
            result.append(dir.filePath(QFile::decodeName(it->path().filename().c_str())));
    }
    if (error)
        throw FileSystemException(QStringLiteral("Directory listing failed"), path, osText(error));
    co_return result;
}

QCoro::Task<> writeBytes(QString path, QByteArray bytes)
{
    writeWholeFile(path, bytes);
    co_return;
}

} // namespace appfiles
} // namespace kestrune
