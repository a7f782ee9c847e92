#pragma once

namespace kestrune::sql::detail {

/// Sets SQLite's process-wide memory options once, before its first connection opens; does
/// nothing when SQLite was started already (by anything else in the process).
void configureSqliteMemory();

} // namespace kestrune::sql::detail
