#pragma once

#include <QString>

namespace kestrune::db {

/// The column of `resources` where a pull keeps the digest of the daemon's text each row was
/// written from (see TextDigest). It is outside the typed table: only the pull reads or writes
/// it, and a trigger empties it whenever anything else updates the row, so that the next pull
/// writes that row again. NULL: no text known.
inline QString resourcePullDigestColumn()
{
    return QStringLiteral("pull_digest");
}

} // namespace kestrune::db
