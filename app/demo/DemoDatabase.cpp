/*
 * Builds and fills the demonstration database through the embedded engine, always attaching as the
 * owner. Create commits the schema and SetCurrentPeriod replaces the parameters row. Populate
 * inserts persons and earlier wallets in one transaction, then moves the generator past them.
 * GrantJobRights gives the job's user its rights. Exec and Column each open their own attachment.
 * Populate reads the period through Column, so SetCurrentPeriod must run first, or the wallets
 * fall back to quarter 1 of 2020.
 */
#include "app/demo/DemoDatabase.h"

#include "db/FbAttachment.h"

#include <QDate>
#include <QFileInfo>

namespace DemoDatabase {

namespace {

// The embedded engine trusts the name it is given; the owner creates the schema.
const char* const Owner = "SYSDBA";

FbConnectOptions ownerOptions(const QString& hostFile)
{
    FbConnectOptions options;
    options.location = hostFile;
    options.userName = QString::fromLatin1(Owner);
    options.roleName.clear();
    return options;
}

const QStringList FirstNames = {"Léa", "Hugo", "Chloé", "Lucas", "Manon",  "Jérôme",  "Inès",   "Théo",
                                "Zoé", "Noé",  "Anaïs", "Gaël",  "Maëlys", "Raphaël", "Océane", "Loïc"};
const QStringList Names = {"Martin",  "Bernard", "Dubois",   "Lefèvre",  "Moreau",    "Laurent",
                           "Girard",  "Bonnet",  "Rousseau", "Fontaine", "Chevalier", "Muller",
                           "Lambert", "Faure",   "André",    "Mercier"};

} // namespace

void Create(const QString& hostFile)
{
    // Refuses any existing file, so existing data is never overwritten.
    if (QFileInfo::exists(hostFile))
        throw Exception(QStringLiteral("La base %1 existe déjà").arg(hostFile));
    FbAttachment attachment;
    attachment.create(ownerOptions(hostFile));
    // Detached before Exec, which attaches again by itself.
    attachment.detach();

    Exec(
        hostFile,
        {QStringLiteral("create table INDIVIDU (id integer not null primary key, nom varchar(40), "
                        "prenom varchar(40))"),
         QStringLiteral("create table PARAMETRES_GENERAUX (anneecourante integer, trimestrecourant integer)"),
         QStringLiteral("create table PORTE_MONNAIE (ID integer not null primary key, "
                        "individu integer not null references INDIVIDU (id), service integer, "
                        "sous_service integer, trimestre integer, annee integer, respect_regime integer, "
                        "prepaiement integer)"),
         QStringLiteral("create generator PORTE_MONNAIE")});
}

void SetCurrentPeriod(const QString& hostFile)
{
    const QDate today = QDate::currentDate();
    const int month = today.month();
    const int year = month >= 9 ? today.year() : today.year() - 1;
    // The school year begins in September. Example: month 10 gives this year and quarter 1; month
    // 2 gives the previous year and quarter 2; month 6 gives the previous year and quarter 3.
    const int quarter = month >= 9 ? 1 : month <= 3 ? 2 : 3;
    // Delete then insert leaves a single row for the job's parameters query.
    Exec(hostFile,
         {QStringLiteral("delete from PARAMETRES_GENERAUX"),
          QStringLiteral("insert into PARAMETRES_GENERAUX (anneecourante, trimestrecourant) values (%1, %2)")
              .arg(year)
              .arg(quarter)});
}

void Populate(const QString& hostFile, const Population& population)
{
    FbAttachment attachment;
    attachment.attach(ownerOptions(hostFile));
    FbTransaction transaction = attachment.startTransaction();
    const QStringList period =
        Column(hostFile, QStringLiteral("select anneecourante || '|' || trimestrecourant "
                                        "from PARAMETRES_GENERAUX"));
    // Earlier wallets belong to the quarter before the current one.
    int year = 2020, quarter = 1;
    if (!period.isEmpty()) {
        year = period.first().section(u'|', 0, 0).toInt();
        // Example: a current quarter of 1 in year Y gives 0, which wraps to quarter 3 of Y - 1.
        quarter = period.first().section(u'|', 1, 1).toInt() - 1;
        if (quarter < 1) {
            quarter = 3;
            --year;
        }
    }
    int walletId = 0;
    // IDs count up from 1 within this transaction. Columns in order: ID, person, service 1,
    // sub-service, quarter, year, then 1 for the last two.
    const auto wallet = [&](int person, int subService) {
        attachment.execute(
            transaction,
            sqlBytes(QStringLiteral("insert into PORTE_MONNAIE values (%1, %2, 1, %3, %4, %5, 1, 1)")
                         .arg(++walletId)
                         .arg(person)
                         .arg(subService)
                         .arg(quarter)
                         .arg(year)));
    };
    for (int i = 0; i < population.persons; ++i) {
        const int id = population.firstId + i;
        // Surnames step by 7 through 16 names, reaching all of them. The i / 16 term shifts the
        // first names every 16 persons, so pairs vary.
        const QString nom = Names[(i * 7) % Names.size()].toUpper();
        const QString prenom = FirstNames[(i * 5 + i / 16) % FirstNames.size()];
        attachment.execute(transaction,
                           sqlBytes(QStringLiteral("insert into INDIVIDU (id, nom, prenom) values "
                                                   "(%1, '%2', '%3')")
                                        .arg(id)
                                        .arg(nom, prenom)));
        // With the defaults, id 3 gets both wallets and id 2 only the sub-service 2 one. Id 42
        // matches both rules and gets both, because the first rule wins. Id 1 gets none.
        if (population.withBothWallets > 0 && id % population.withBothWallets == 0) {
            wallet(id, 1);
            wallet(id, 2);
        } else if (population.withOneWallet > 0 && id % population.withOneWallet == 2) {
            wallet(id, 2);
        }
    }
    transaction.commit();
    // The generator starts above the wallets already there.
    Exec(hostFile, {QStringLiteral("set generator PORTE_MONNAIE to %1").arg(walletId)});
}

void GrantJobRights(const QString& hostFile, const QString& userName)
{
    const QString user = userName.trimmed();
    // Nothing is granted to an empty name or to the owner.
    if (user.isEmpty() || user.compare(QLatin1String(Owner), Qt::CaseInsensitive) == 0)
        return;
    // Quoted as an identifier: the name comes from the installation settings.
    const QString grantee = u'"' + user.toUpper().replace(u'"', QStringLiteral("\"\"")) + u'"';
    Exec(hostFile, {QStringLiteral("grant select on PARAMETRES_GENERAUX to %1").arg(grantee),
                    QStringLiteral("grant select on INDIVIDU to %1").arg(grantee),
                    QStringLiteral("grant select, insert on PORTE_MONNAIE to %1").arg(grantee),
                    QStringLiteral("grant usage on generator PORTE_MONNAIE to %1").arg(grantee)});
}

void Exec(const QString& hostFile, const QStringList& statements)
{
    FbAttachment attachment;
    attachment.attach(ownerOptions(hostFile));
    // Each statement is committed before the next runs, so a later one sees what an earlier one
    // created. If one throws, the earlier ones stay committed.
    for (const QString& sql : statements) {
        FbTransaction transaction = attachment.startTransaction();
        attachment.execute(transaction, sqlBytes(sql));
        transaction.commit();
    }
}

QStringList Column(const QString& hostFile, const QString& sql)
{
    FbAttachment attachment;
    attachment.attach(ownerOptions(hostFile));
    FbTransaction transaction = attachment.startTransaction();
    const FbRowSet rows = attachment.openRows(transaction, sqlBytes(sql));
    transaction.commit();
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i)
        out << rows.text(i, 0);
    return out;
}

} // namespace DemoDatabase
