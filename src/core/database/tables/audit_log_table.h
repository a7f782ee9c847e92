#pragma once

#include "core/database/sql/table_info.h"

namespace kestrune::db {

/// Description of `audit_log`, a table that every store carries and no operation reads or
/// writes; it is only ever created.
class AuditLogTable : public sql::TableInfo
{
public:
    explicit AuditLogTable(const QString &alias = {});
};

} // namespace kestrune::db
