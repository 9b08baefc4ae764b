#pragma once

#include <optional>

#include "stationstore.h"

namespace store {

// Every station's row and name, read straight from SQLite on the connection Qt opened: the
// catalogue of a large installation has tens of thousands of rows, and reading each through a
// QSqlQuery and its QVariants took most of the start-up. One optional bound text.
std::optional<QList<StationStore::NamedRow>> namedRows(const QString& path, const char* sql,
                                                       const std::optional<QString>& value);

}  // namespace store
