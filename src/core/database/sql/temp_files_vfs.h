#pragma once

#include <QString>

namespace kestrune::sql::detail {

/// The name of a SQLite VFS that works as the system's own, except that a connection opened
/// through it makes its temporary files (its TEMP schema, sorts, statement journals) in
/// `folder` instead of the system's temporary folder: a store and all it writes then live on one
/// disk, and a full or failing temporary folder elsewhere cannot stop its writes. Made once per
/// folder and kept for the process's life (a file may outlive its connection's last reference).
/// Null when SQLite has no default VFS.
const char *tempFilesVfsFor(const QString &folder);

} // namespace kestrune::sql::detail
