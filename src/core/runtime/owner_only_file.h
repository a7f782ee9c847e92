#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace kestrune {

/// Writes the text as UTF-8 as the file's whole content, readable and writable by the owner
/// only (0600), atomically: the old content stays until the new one is complete on disk. For
/// files that hold secrets the hosted daemon must read in the clear (its configuration and
/// env file). Missing parent folders are created; failures throw FileSystemException.
QCoro::Task<> writeOwnerOnlyFile(QString path, QString text);

} // namespace kestrune
