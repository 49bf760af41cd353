#pragma once

#include "app/demo/DemoDatabase.h"

#include <QString>

// A demonstration installation of the suite under <root>: an empty
// VerbaneCSv2.ini in the default install directory (the first run fills it),
// the database at the default database file with a current year and quarter
// and a population of persons, some of whom already hold wallets, and the
// installation settings of the suite's ordinary database user.
namespace DemoInstallation {

enum class Outcome { Prepared, AlreadyThere };

// Prepares it when no installation is there: the configuration file in the
// install directory the user's registry names (the default one when it names
// none), the database at the default database file. An existing one (either
// file, or a registry that cannot be read) is left untouched.
Outcome Prepare(const DemoDatabase::Population& population = {});
// What Prepare found there, with host paths; empty when nothing is there.
QString ExistingInstallation();
// The host paths of the two files Prepare makes.
QString PreparedFiles();

// Persons, wallets, and persons without any wallet, of the default database.
QString Summary();

} // namespace DemoInstallation
