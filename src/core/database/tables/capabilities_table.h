#pragma once

#include "core/database/sql/table.h"

namespace kestrune::db {

/// One row of `capabilities`. The capability names of each resource.
struct Capability
{
    QString resourceId;
    QString capabilityName;

    KESTRUNE_SQL_ROW_RECORD(Capability)
};

/// Insert/update record of `capabilities`: each column absent, or present with a value.
struct CapabilitiesCompanion
{
    sql::Value<QString> resourceId;
    sql::Value<QString> capabilityName;
    sql::Value<qint64> rowid;

    /// The insert form: the required columns as plain values, the others optional.
    static CapabilitiesCompanion insert(QString resourceId, QString capabilityName);

    KESTRUNE_SQL_COMPANION(CapabilitiesCompanion)
};

/// Description of `capabilities` with its columns by field name.
class CapabilitiesTable : public sql::Table<Capability, CapabilitiesCompanion>
{
public:
    explicit CapabilitiesTable(const QString &alias = {});

    sql::Column<QString> resourceId;
    sql::Column<QString> capabilityName;
};

size_t qHash(const Capability &row, size_t seed = 0);

} // namespace kestrune::db
