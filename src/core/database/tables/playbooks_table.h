#pragma once

#include "core/database/sql/table_info.h"

namespace kestrune::db {

/// Description of `playbooks`, a table that every store carries and no operation reads or
/// writes; it is only ever created.
class PlaybooksTable : public sql::TableInfo
{
public:
    explicit PlaybooksTable(const QString &alias = {});
};

} // namespace kestrune::db
