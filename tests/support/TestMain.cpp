#include "db/EngineEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

// Every test process gets a QApplication (widgets run offscreen) and a fresh,
// empty <root>, so no test ever touches a real installation.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where the sources and the build are, for tests that run the scripts or
    // the built programs.
    if (qEnvironmentVariableIsEmpty("VCS_SOURCE_DIR"))
        qputenv("VCS_SOURCE_DIR", VCS_SOURCE_DIR_DEFAULT);
    if (qEnvironmentVariableIsEmpty("VCS_BUILD_DIR"))
        qputenv("VCS_BUILD_DIR", VCS_BUILD_DIR_DEFAULT);
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    qputenv("VERBANECSV2_ROOT", root.path().toLocal8Bit());
    // As the programs do: an engine lock folder of this user's own, file names in UTF-8.
    EngineEnvironment::PrepareLockFolder();
    if (!EngineEnvironment::LockFolderError().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(EngineEnvironment::LockFolderError()));
    QApplication app(argc, argv);
    EngineEnvironment::UseUtf8Characters();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
