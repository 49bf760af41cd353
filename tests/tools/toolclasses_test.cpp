/*
 * Tests the tool unit's two classes through the class registry and the component stream.
 * RegisterToolClasses runs once for the suite, before any create or read by class name. A fresh
 * VexTextFile must write exactly the stored sample and read back with its defaults. A list of log
 * files must round-trip every property and every byte. A misspelt property name must fail the read
 * with the framework's EReadError.
 */
#include "stream/ClassRegistry.h"
#include "stream/ComponentStream.h"
#include "stream/StreamErrors.h"
#include "tools/ToolClasses.h"
#include "tools/VexListComponents.h"
#include "tools/VexTextFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// The tool unit's two classes as streamed data knows them: registered by
// name, and the log file component's published properties through the stream.
namespace {

// Loads a stored image from the source tree's component-stream data folder; an empty result means
// the file could not be opened, which callers assert against.
QByteArray sample(const QString& name)
{
    QFile file(qEnvironmentVariable("VCS_SOURCE_DIR") + QStringLiteral("/tests/data/component-stream/") +
               name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads one component from a copy of the bytes through a read-only QBuffer; errors thrown by
// ReadComponent reach the caller.
std::unique_ptr<TComponent> Read(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadComponent(buffer);
}

class ToolClassesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterToolClasses(); }
    QTemporaryDir FTemp;
};

TEST_F(ToolClassesTest, BothClassesAreCreatedByName)
{
    // The two upper- and lower-case spellings expect lookup by class name to ignore case; each
    // component is created with no owner.
    for (const char* name : {"VexListComponents", "vextextfile", "VEXTEXTFILE"}) {
        SCOPED_TRACE(name);
        const std::unique_ptr<TComponent> made(CreateComponent(QLatin1String(name)));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Owner(), nullptr);
    }
    // The object made must be the VexTextFile class itself, not just some TComponent.
    EXPECT_TRUE(
        qobject_cast<VexTextFile*>(std::unique_ptr<TComponent>(CreateComponent("VexTextFile")).get()));
}

TEST_F(ToolClassesTest, AFreshLogFileStreamsAsTheFormatsSample)
{
    VexTextFile log;
    log.SetName(QStringLiteral("Empty"));
    const QByteArray expected = sample(QStringLiteral("x_empty_path.bin"));
    ASSERT_FALSE(expected.isEmpty());
    // Byte-for-byte equality with the sample, so the defaults of a new log file are exactly those
    // of the format.
    EXPECT_EQ(ComponentImage(log), expected);

    const std::unique_ptr<TComponent> read = Read(expected);
    const auto* copy = qobject_cast<VexTextFile*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), QStringLiteral("Empty"));
    EXPECT_TRUE(copy->pathFileName().isEmpty());
    EXPECT_TRUE(copy->KeepOpen());
    EXPECT_FALSE(copy->OpenOnFirstLine());
    EXPECT_EQ(copy->MaxLines(), 0);
    EXPECT_FALSE(copy->addDateTime());
}

TEST_F(ToolClassesTest, LogFilesInAListComeBackWithTheirProperties)
{
    // The path is applied while reading, which creates the missing file.
    const QString path = FTemp.filePath(QStringLiteral("app.log"));
    VexListComponents list;
    list.SetName(QStringLiteral("Logs"));
    auto* log = new VexTextFile;
    log->SetName(QStringLiteral("Log1"));
    log->SetKeepOpen(false);
    log->SetOpenOnFirstLine(true);
    log->ApplyMaxLines(5000);
    log->SetaddDateTime(true);
    log->ApplyPathFileName(path);
    list.AddComponent(log);
    // A second, default log file checks that the list keeps both items, in order.
    list.AddComponent(new VexTextFile);
    const QByteArray image = ComponentImage(list);
    // Removing the file here lets the exists check below prove that the read created it again.
    QFile::remove(path);

    const std::unique_ptr<TComponent> read = Read(image);
    auto* copy = qobject_cast<VexListComponents*>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count(), 2);
    const auto* first = qobject_cast<VexTextFile*>(copy->Items(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name(), QStringLiteral("Log1"));
    EXPECT_EQ(first->pathFileName(), path);
    EXPECT_FALSE(first->KeepOpen());
    EXPECT_TRUE(first->OpenOnFirstLine());
    EXPECT_EQ(first->MaxLines(), 5000);
    EXPECT_TRUE(first->addDateTime());
    EXPECT_TRUE(QFileInfo::exists(path));
    // Writing the copy again must give the very same bytes.
    EXPECT_EQ(ComponentImage(*copy), image);
}

TEST_F(ToolClassesTest, AnUnknownPropertyNamesTheComponentAndTheProperty)
{
    VexTextFile log;
    log.SetName(QStringLiteral("Log1"));
    QByteArray image = ComponentImage(log);
    // The replacement has the same length, so every length prefix stays right and only the name is
    // unknown to the reader.
    image.replace("KeepOpen", "KeepOpex");
    try {
        Read(image);
        FAIL() << "read an unknown property";
    } catch (const EReadError& e) {
        // The message names the component and the property as Name.Property, then the reason.
        EXPECT_EQ(e.Message(), QStringLiteral("Error reading Log1.KeepOpex: Unknown property: \"KeepOpex\""));
    }
}

} // namespace
