#pragma once

#include "db/TSQLConnection.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"
#include "support/FbTestServer.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

// A test on a database of its own on the server on loopback (named after the
// test), with a connection to it; skipped when the test command started no server.
class FbServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString reason = FbTestServer::SkipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(FbTestServer::Run("fb_server_start"));
        db = FbTestDatabase::OnServer(
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        connection = NewTestConnection(&owner, *db);
    }

    std::unique_ptr<FbTestDatabase> db;
    QObject owner;
    TSQLConnection* connection = nullptr;
};
