#pragma once

#include <QList>
#include <QString>

#include "catalogrows.h"

// The check after a merge: the written file read back and compared with the plan.
namespace updater::merge {

// A table as it must read after the merge, its values read as `asText` tells.
struct Expected {
    const TableSpec* spec;
    QList<bool> asText;
    RowList rows;
};

// Reads back what was written: integrity, rollback-journal mode, and every value of every row
// by its type and bytes.
bool verify(const QString& path, const QList<Expected>& expected,
            const QList<UserTable>& userTables, QString* why);

}  // namespace updater::merge
