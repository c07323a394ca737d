// Memory files on disk: read whole, and written so that a file is never seen half written.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace pelta {

/// The whole of the file `name`. Throws FatalError "cannot open NAME: REASON" or "cannot read
/// NAME: REASON" (the name as it is: whoever shows the error makes it safe to show).
std::string readTextFile(const std::string& name);

/// Whether something is at `path` (a backup name already taken).
bool fileExists(const std::string& path);

/// How writeFileAtomically() treats a file already at the path.
enum class Existing { kReplace, kKeep };

/// Writes `text` to a temporary file in `path`'s directory, syncs it and then renames it to
/// `path` (with kKeep, links it there, so that a file already there is never replaced). Until
/// then `path` is untouched: a failure leaves it as it was, and the temporary file is removed.
/// A new file gets the permissions the umask allows (0666 before it), a replaced one keeps its
/// own. Throws FatalError "cannot write PATH: REASON" ("File exists" with kKeep).
void writeFileAtomically(const std::string& path, std::string_view text,
                         Existing existing = Existing::kReplace);

/// The name of the backup made before `file` is loaded, beside it: "memories.csv" at 14:30:05
/// on 20 Dec 2026 gives "memories.backup-20261220-143005.csv" (a ".csv" ending, in any case,
/// is taken off first; a file of another name keeps its whole name).
std::string backupFileName(const std::string& file, const std::tm& at);

/// backupFileName(), or when something is already there (two loads within one second) the first
/// of "<name>.backup-YYYYMMDD-HHMMSS-2.csv", "-3", ... that `exists` does not find.
std::string freeBackupName(const std::string& file, const std::tm& at,
                           const std::function<bool(const std::string&)>& exists);

/// The default name of a saved file: "memories-20261220.csv".
std::string defaultMemoryFileName(const std::tm& day);

}  // namespace pelta
