#pragma once

#include <QString>

// The steps that change the installed files of the program folder, each leaving the folder with
// a working file under the installed name whatever fails:
// - backup: the old backup goes, and the installed file gets the backup name as a second name
//   (a hard link; a copy where the file system has none). The installed name keeps pointing at
//   the same file until a verified download replaces it.
// - install: a finished download, already written to a temporary file of the same folder, is
//   flushed to disk, made executable when asked, renamed over the installed name in one step,
//   and the folder entry is flushed too, so a power loss leaves the old or the new file.
// - restore: the backup takes the installed name again in one step, replacing whatever is there.
// Each returns false with an untranslated reason when it could not be done; the folder is then
// as it was before the step.
class UpdateFolder {
public:
    explicit UpdateFolder(const QString& folder);

    bool backup(const QString& installedName, const QString& backupName, QString* why) const;
    bool install(const QString& temporaryPath, const QString& installedName, bool executable,
                 QString* why) const;
    bool restore(const QString& backupName, const QString& installedName, QString* why) const;

    // Flushes a written file or a folder entry to disk.
    static bool syncPath(const QString& path, QString* why);

private:
    QString path(const QString& name) const;

    QString folder_;
};
