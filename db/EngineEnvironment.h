#pragma once

#include <QString>

// What the embedded database engine needs from the process, so that it runs
// for any user and whatever the locale.
namespace EngineEnvironment {

// Gives the engine a lock folder of the user's own (FIREBIRD_LOCK), unless the
// user set one: $XDG_RUNTIME_DIR/firebird when the session has a private
// runtime folder, else $TMPDIR/firebird-<uid> (/tmp by default). The folder is
// created 0700; one that is not the user's own (another owner, a link, not a
// folder) is not used: another user may have made it first, so the run takes
// a folder of its own, $TMPDIR/firebird-<uid>-XXXXXX, says so on stderr, and
// the next run removes it. The engine's shared default, /tmp/firebird, belongs
// to whichever user first used it on the machine, and no one else can use the
// engine then. LockFolderError() says why no folder could be given.
//
// One folder per user is sound with the engine's default server mode, where a
// process holds a database file alone; the engine's shared modes need one
// folder for every process that opens a database, which only the user (or an
// administrator) can name: see the attachment's check of the mode.
// Call first thing in main, before any thread starts (it changes the
// environment); later calls do nothing.
void PrepareLockFolder();
QString LockFolder();
QString LockFolderError();
// Whether the folder is the user's choice (FIREBIRD_LOCK set before the
// program started) rather than the program's.
bool LockFolderGiven();

void UseUtf8Characters();

} // namespace EngineEnvironment
