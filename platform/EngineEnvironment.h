#pragma once

#include <QString>

// What the embedded database engine needs from the process, so that it runs
// for any user and whatever the locale.
namespace EngineEnvironment {

// Gives the engine a lock folder of the user's own (FIREBIRD_LOCK), unless the
// user set one: $XDG_RUNTIME_DIR/firebird when the session has a private
// runtime folder, else $TMPDIR/firebird-<uid> (/tmp by default). The folder is
// created 0700; one that is not the user's own (another owner, a link, not a
// folder) is refused and LockFolderError() says why. The engine's shared
// default, /tmp/firebird, belongs to whichever user first used it on the
// machine, and no one else can use the engine then.
// Call first thing in main, before any thread starts (it changes the
// environment); later calls do nothing.
void PrepareLockFolder();
QString LockFolder();
QString LockFolderError();

// The engine converts file names with the character type of the C locale: a
// locale without UTF-8 (C, POSIX, none at all) turns every accented name into
// an error. Qt names files in UTF-8 whatever the locale; this makes the
// engine do the same. Call after the QApplication is made (it resets the
// locale) and before the first attachment.
void UseUtf8Characters();

} // namespace EngineEnvironment
