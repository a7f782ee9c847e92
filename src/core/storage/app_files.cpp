#include "core/storage/app_files.h"

#include "core/storage/app_files_io.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrune {

QCoro::Task<QString> AppFiles::kestruneSupportPath(std::optional<QString> relative)
{
    // The generic location keeps the path independent of the application's and
    // organisation's names.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw FileSystemException(QStringLiteral("No application-support directory"), QString());
    const QString dataDir = QDir(base).filePath(QStringLiteral("Kestrune"));
    co_await appfiles::ensureDirectory(dataDir);
    if (relative && !relative->isEmpty())
        co_return QDir(dataDir).filePath(*relative);
    co_return dataDir;
}

} // namespace kestrune
