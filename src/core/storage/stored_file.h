#pragma once

#include "core/common/errors.h"

#include <QCoro/QCoroTask>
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

/// appfiles::readString for a file that must not be read whole when it is too large: one over
/// `maxBytes` throws FormatException before it is read.
QCoro::Task<std::optional<QString>> readStringAtMost(QString path, qint64 maxBytes);

} // namespace appfiles
} // namespace kestrune
