#pragma once

#include "core/common/errors.h"

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QIODevice>
#include <QString>

#include <optional>

namespace kestrune {

/// A stored file that exists but cannot be understood (a typo in a hand edit, a size over the
/// ceiling). Nothing rewrites such a file from defaults: the caller stops and says so.
class UnreadableFileException : public KestruneException
{
public:
    UnreadableFileException(QString path, QString reason);

    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }
    /// The message as is: it names the file, the reason and what to do.
    QString textForm() const override { return message(); }

private:
    QString m_path;
    QString m_reason;
};

namespace appfiles {

/// Writes all of the bytes, going on after a short write, so that a full disk ends with the
/// system's reason in the device's errorString() ("No space left on device") and not with a
/// short count and "Unknown error". False when not everything was written.
bool writeFully(QIODevice &device, QByteArrayView bytes);

/// The most a small file of the console's own (a settings or list file, the daemon's env file)
/// may hold: far above any real one, and refused before it is read.
inline constexpr qint64 maxSmallFileBytes = qint64(2) << 20;

/// Why a file's text is not the form its reader takes, or empty when it is.
using FormCheck = QString (*)(const QString &text);
/// A JSON object, or blank (nothing stored yet).
QString notJsonObject(const QString &text);
/// A JSON array, or blank.
QString notJsonArray(const QString &text);

/// A small file's text as its reader gets it.
struct StoredText
{
    /// None when the file is missing or damaged.
    std::optional<QString> text;
    /// The file was there but could not be read: over maxSmallFileBytes, not UTF-8, or refused
    /// by the form check. Such a file reads as missing.
    bool damaged = false;
};

/// What becomes of a damaged file: the console's own files are moved aside whole
/// ("<name>.damaged", or "<name>.damaged-2" and on when that exists), so that the next read finds
/// the defaults and says nothing again; a file of someone else's (a developer's or the package's
/// env file) is only skipped.
enum class DamagedFile { moveAside, leave };

/// Reads one of the console's small files without ever failing on its content: a damaged one
/// reads as missing, is kept whole beside itself and is logged once. Only a failure of the
/// system (the file cannot be opened) reaches the caller.
QCoro::Task<StoredText> readStoredText(QString path, FormCheck form = nullptr,
                                       DamagedFile damaged = DamagedFile::moveAside);
/// readStoredText done on the calling thread: for work already off the UI thread, or a read
/// small enough for it.
StoredText readStoredTextNow(const QString &path, FormCheck form = nullptr,
                             DamagedFile damaged = DamagedFile::moveAside);

/// appfiles::readString for a file that must not be read whole when it is too large: one over
/// `maxBytes` throws FormatException before it is read.
QCoro::Task<std::optional<QString>> readStringAtMost(QString path, qint64 maxBytes);

} // namespace appfiles
} // namespace kestrune
