#include "core/storage/app_files.h"

#include "core/storage/app_files_io.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrune {

QString AppFiles::dataDirectory()
{
    // The generic location keeps the path independent of the application's and
    // organisation's names.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("Kestrune"));
}

QCoro::Task<QString> AppFiles::kestruneSupportPath(std::optional<QString> relative)
{
    co_return kestruneSupportPathNow(relative);
}

QString AppFiles::kestruneSupportPathNow(const std::optional<QString> &relative)
{
    const QString dataDir = dataDirectory();
    if (dataDir.isEmpty())
        throw FileSystemException(QStringLiteral("No application-support directory"), QString());
    // The home's inventory, accounts and audit trail live here: the owner's only.
    appfiles::ensurePrivateDirectoryNow(dataDir);
    if (relative && !relative->isEmpty())
        return QDir(dataDir).filePath(*relative);
    return dataDir;
}

} // namespace kestrune
