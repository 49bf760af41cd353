#pragma once

#include <QString>
#include <QStringList>

// A database of the suite made for demonstrations: the three tables and the
// generator the wallet job works on, reached with the embedded engine as the
// database's owner. The file is a host path.
namespace DemoDatabase {

struct Population
{
    int persons = 300;
    int firstId = 1;
    // Every n-th person already holds both wallets of an earlier quarter (0: none).
    int withBothWallets = 3;
    // Every n-th person (offset by 2) holds only the sub-service 2 wallet (0: none).
    int withOneWallet = 10;
};

// Creates the file with the schema; fails when a file is already there.
void Create(const QString& hostFile);
// The current school year and quarter: the year the school year began and
// 1 (September to December), 2 (January to March) or 3 (April to August).
void SetCurrentPeriod(const QString& hostFile);
void Populate(const QString& hostFile, const Population& population);
// The rights the suite's ordinary user needs for the wallet job.
void GrantJobRights(const QString& hostFile, const QString& userName);
// Runs statements as the owner, each committed.
void Exec(const QString& hostFile, const QStringList& statements);
// The first field of every row, as text.
QStringList Column(const QString& hostFile, const QString& sql);

} // namespace DemoDatabase
