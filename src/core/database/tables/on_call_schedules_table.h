#pragma once

#include "core/database/sql/table_info.h"

namespace kestrune::db {

/// Description of `on_call_schedules`, a table that every store carries and no operation reads or
/// writes; it is only ever created.
class OnCallSchedulesTable : public sql::TableInfo
{
public:
    explicit OnCallSchedulesTable(const QString &alias = {});
};

} // namespace kestrune::db
