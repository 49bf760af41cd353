#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace Firebird {
class IAttachment;
}

// A fresh Firebird database with the wallet schema, made for one test:
//   INDIVIDU(id primary key), PARAMETRES_GENERAUX(anneecourante, trimestrecourant),
//   PORTE_MONNAIE(ID primary key, individu, service, sous_service, trimestre,
//   annee, respect_regime, prepaiement) with an index on individu, and the
//   generator PORTE_MONNAIE.
// The fixture talks to the database through its own attachments (the raw
// client API), never through the layer under test. It drops the database at
// the end when nothing holds it any more.
class FbTestDatabase
{
public:
    // Embedded: the file is <root>/drive_c/VerbaneCSv2/database/<name>.fdb and
    // Location() is its drive-letter form, C:\VerbaneCSv2\database\<name>.fdb.
    explicit FbTestDatabase(const QString& name = QStringLiteral("test"));
    // On the test server (VERBANECSV2_TEST_SERVER...): Location() is
    // "server:<dir>/<name>.fdb". Null when the server variables are not set.
    static std::unique_ptr<FbTestDatabase> OnServer(const QString& name);
    ~FbTestDatabase();

    FbTestDatabase(const FbTestDatabase&) = delete;
    FbTestDatabase& operator=(const FbTestDatabase&) = delete;

    const QString& Location() const { return FLocation; }
    const QString& HostPath() const { return FHostPath; } // embedded only
    const QString& UserName() const { return FUser; }
    const QString& Password() const { return FPassword; }

    // Runs statements, each committed (Windows-1252 text).
    void Exec(const QString& sql);
    void Exec(const QStringList& statements);
    // Every row of a query, its fields joined by '|', null as "<null>".
    QStringList Rows(const QString& sql);
    int Count(const QString& sqlSelectingOneNumber);

    void AddPersons(int first, int count);
    void SetParameters(const QString& year, const QString& quarter); // SQL literals, "null" allowed
    // The wallets as "individu|service|sous_service|trimestre|annee|respect_regime|prepaiement", by individu,
    // sous_service.
    QStringList Wallets();

    // Whether the server variables are there (else server tests skip).
    static bool ServerConfigured();

private:
    FbTestDatabase(QString location, QString attachName, QString user, QString password, bool embedded);
    Firebird::IAttachment* Attach();
    void Create();

    QString FLocation;
    QString FAttachName;
    QString FHostPath;
    QString FUser;
    QString FPassword;
    bool FEmbedded;
};
