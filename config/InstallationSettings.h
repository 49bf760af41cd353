#pragma once

#include <QString>

// The installation's default database accounts. They are settings of the
// installation kept in the local-machine store (read only, never written by
// the suite), so that no account name or password lives in the source:
//   key   SOFTWARE\VerbaneCSv2\Installation
//   value "DefaultUserName"  the suite's ordinary database user
//   value "DefaultPassword"  that user's password
//   value "DBAPassword"      the database administrator's password
// A missing store, key or value, or a value of another kind, reads as empty.
namespace InstallationSettings {

QString KeyPath();
QString DefaultUserName();
QString DefaultPassword();
QString DBAPassword();

} // namespace InstallationSettings
