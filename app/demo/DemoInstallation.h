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

// Prepares it when no installation is there; an existing one (a configuration
// file, a database file, or an install directory named in the registry) is
// left untouched.
Outcome Prepare(const DemoDatabase::Population& population = {});
// Why Prepare found an installation, empty when none is there.
QString ExistingInstallation();

// Persons, wallets, and persons without any wallet, of the default database.
QString Summary();

} // namespace DemoInstallation
