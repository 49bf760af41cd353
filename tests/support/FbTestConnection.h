#pragma once

#include "FbTestDatabase.h"
#include "db/TSQLConnection.h"

// A connection set up as the connection module sets its own, on a test
// database. Header only: it is compiled into the tests that link the
// database layer, and only there.
inline TSQLConnection* NewTestConnection(QObject* owner, const FbTestDatabase& db)
{
    auto* connection = new TSQLConnection(owner);
    connection->setObjectName(QStringLiteral("Database"));
    connection->setProperty("ConnectionName", QStringLiteral("TEST"));
    connection->setProperty("DriverName", QStringLiteral("Interbase"));
    connection->setProperty("LoginPrompt", false);
    connection->setProperty("KeepConnection", false);
    TStrings& p = connection->Params();
    for (const char* line : {"DriverName=Interbase", "Database=", "RoleName=RoleName",
                             "User_Name=", "Password=", "ServerCharSet=", "SQLDialect=3", "BlobSize=-1",
                             "CommitRetain=False", "WaitOnLocks=True", "ErrorResourceFile=",
                             "LocaleCode=0000", "Interbase TransIsolation=ReadCommited", "Trim Char=False"})
        p.Add(QString::fromLatin1(line));
    p.SetValue(QStringLiteral("User_Name"), db.UserName());
    p.SetValue(QStringLiteral("Password"), db.Password());
    p.SetValue(QStringLiteral("Database"), db.Location());
    return connection;
}
