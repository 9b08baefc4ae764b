/*
 * Derives each item's backup name and download path from its installed name alone.
 */
#include "updatepaths.h"

#include "contract.h"

namespace updater {
namespace {
UpdateItem itemFor(const QString& name) {
    return {name, name + QStringLiteral(".bak"), QStringLiteral("/radio/") + name};
}
}  // namespace

UpdateItem programItem() {
    return itemFor(zuno::kPlayerProgram);
}

UpdateItem databaseItem() {
    return itemFor(zuno::kDatabaseFile);
}

}  // namespace updater
