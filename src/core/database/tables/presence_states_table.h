#pragma once

#include "core/database/sql/table_info.h"

namespace kestrune::db {

/// Description of `presence_states`, a table that every store carries and no operation reads or
/// writes; it is only ever created.
class PresenceStatesTable : public sql::TableInfo
{
public:
    explicit PresenceStatesTable(const QString &alias = {});
};

} // namespace kestrune::db
