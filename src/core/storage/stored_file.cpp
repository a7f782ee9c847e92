#include "core/storage/stored_file.h"

#include "core/logging/kestrune_logger.h"
#include "core/storage/app_files_io.h"

#include <QFileInfo>

namespace kestrune {

UnreadableFileException::UnreadableFileException(QString path, QString reason)
    : KestruneException(QStringLiteral("Cannot read %1: %2. The file was left as it is: correct "
                                       "it, or move it away to start again from the defaults.")
                            .arg(path, reason))
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{}

namespace appfiles {

bool writeFully(QIODevice &device, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

namespace {

/// "<path>.damaged", or "<path>.damaged-2" and on when that exists.
QCoro::Task<QString> freeDamagedName(QString path)
{
    QString copy = path + QStringLiteral(".damaged");
    for (int n = 2; co_await exists(copy); ++n)
        copy = path + QStringLiteral(".damaged-%1").arg(n);
    co_return copy;
}

void logKept(const QString &path, const QString &copy, const QString &startsAgain)
{
    kestruneLogger().warning(
        QStringLiteral("%1 could not be read and starts again %2; its text was kept in %3")
            .arg(path, startsAgain, copy));
}

} // namespace

QCoro::Task<QString> keepDamagedCopy(QString path, QString text)
{
    const QString copy = co_await freeDamagedName(path);
    co_await writeString(copy, text);
    logKept(path, copy, QStringLiteral("empty"));
    co_return copy;
}

QCoro::Task<QString> moveDamagedAside(QString path, QString reason)
{
    const QString copy = co_await freeDamagedName(path);
    co_await rename(path, copy);
    logKept(path, copy, QStringLiteral("from the defaults (%1)").arg(reason));
    co_return copy;
}

QCoro::Task<std::optional<QString>> readStringAtMost(QString path, qint64 maxBytes)
{
    const auto tooLarge = [&] {
        return FormatException(
            QStringLiteral("The file '%1' is larger than %2 bytes and was not read")
                .arg(path)
                .arg(maxBytes));
    };
    const QFileInfo info(path);
    if (info.isFile() && info.size() > maxBytes)
        throw tooLarge();
    std::optional<QString> text = co_await readString(path);
    // A file that grew after the check: a UTF-16 unit is at least one byte of it.
    if (text && text->size() > maxBytes)
        throw tooLarge();
    co_return text;
}

} // namespace appfiles
} // namespace kestrune
