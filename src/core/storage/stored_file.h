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

/// Keeps a copy of a damaged file's text beside it ("<name>.damaged", or "<name>.damaged-2"
/// and on when that exists) before the caller replaces the file, and logs where it went.
/// Returns the copy's path.
QCoro::Task<QString> keepDamagedCopy(QString path, QString text);
/// Moves a damaged file aside to the name keepDamagedCopy gives (the bytes as they are, even
/// those too large to read), logging where it went and why. Returns the new path.
QCoro::Task<QString> moveDamagedAside(QString path, QString reason);

/// appfiles::readString for a file that must not be read whole when it is too large: one over
/// `maxBytes` throws FormatException before it is read.
QCoro::Task<std::optional<QString>> readStringAtMost(QString path, qint64 maxBytes);

} // namespace appfiles
} // namespace kestrune
