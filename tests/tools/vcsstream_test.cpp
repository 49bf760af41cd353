/*
 * Runs the built vcs-stream program as a separate process and checks its exit code, standard
 * output and standard error. The stored samples are converted with totext, and the text is turned
 * back with tobinary into identical bytes. Images of VexListComponents and VexTextFile made in
 * this process are reloaded, and the same bytes must come back. A reload is checked to leave no
 * log file behind. Bad images must exit 1 with one error line and no output file, and a wrong
 * command line must exit 2 with usage text.
 */
#include "files/WinPath.h"
#include "stream/ComponentStream.h"
#include "tools/ToolClasses.h"
#include "tools/VexListComponents.h"
#include "tools/VexTextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The vcs-stream program, run as an administrator runs it, on the format's
// samples and on images of our own classes.
namespace {

struct ToolRun
{
    // -1 stands for a run that did not end normally.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Starts the tool from the build folder and waits up to 60 seconds. Returns the exit code, raw
// stdout and stderr decoded as UTF-8; a crashed process reports -1.
ToolRun vcsStream(const QStringList& arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/tools/vcs-stream"), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

QString samplePath(const QString& name)
{
    return qEnvironmentVariable("VCS_SOURCE_DIR") + QStringLiteral("/tests/data/component-stream/") + name;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on after a
// failed open.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class VcsStreamTest : public ::testing::Test
{
protected:
    // Registered in this test process so that the images built here can be written and read.
    static void SetUpTestSuite() { RegisterToolClasses(); }
    // Paths in the fixture's temporary folder, which goes away with the fixture after each test.
    QString Temp(const QString& name) const { return FTemp.filePath(name); }
    QTemporaryDir FTemp;
};

TEST_F(VcsStreamTest, SamplesGoToTheirTextAndBackToTheirBytes)
{
    // Each sample name has a .bin image and the .txt form that totext is expected to print.
    for (const char* name : {"x_children", "x_empty_path", "x_inherited", "x_valuetypes"}) {
        SCOPED_TRACE(name);
        const QString bin = samplePath(QLatin1String(name) + QStringLiteral(".bin"));
        QByteArray expected = readFile(samplePath(QLatin1String(name) + QStringLiteral(".txt")));
        const ToolRun text = vcsStream({QStringLiteral("totext"), bin});
        ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
        EXPECT_TRUE(text.err.isEmpty());
        // Up to where the other converter stopped, when it did.
        const qsizetype stopped = expected.indexOf("\n!! ");
        // Where the stored text stops early, only the part before the marker is compared. Beyond
        // it, the single and currency values are checked as written with their s and c suffixes.
        if (stopped >= 0) {
            expected.truncate(stopped);
            EXPECT_TRUE(text.out.startsWith(expected)) << text.out.toStdString();
            EXPECT_TRUE(text.out.contains("  SingleValue = 1.5s\n  CurrencyValue = 12.3456c\n"));
        } else {
            EXPECT_EQ(text.out.toStdString(), expected.toStdString());
        }
        // The printed text goes back through tobinary and must give the sample's bytes exactly, so
        // nothing is lost in text form.
        writeFile(Temp(QStringLiteral("image.txt")), text.out);
        const ToolRun back = vcsStream({QStringLiteral("tobinary"), Temp(QStringLiteral("image.txt")),
                                        Temp(QStringLiteral("image.bin"))});
        ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
        EXPECT_EQ(readFile(Temp(QStringLiteral("image.bin"))), readFile(bin));
    }
}

TEST_F(VcsStreamTest, ReloadWritesTheSameBytesForOurClasses)
{
    // The outer list holds an empty default list and a non-owning inner list with a tag and one
    // child list; the inner list is passed to that child as its owner.
    VexListComponents outer;
    outer.SetName(QStringLiteral("Lists"));
    outer.AddComponent(new VexListComponents);
    auto* inner = new VexListComponents(nullptr, false);
    inner->SetName(QStringLiteral("Inner"));
    inner->SetTag(7);
    // A list that does not own its components: this one goes with its owner.
    inner->AddComponent(new VexListComponents(inner));
    outer.AddComponent(inner);
    const QByteArray image = ComponentImage(outer);
    writeFile(Temp(QStringLiteral("lists.bin")), image);
    const ToolRun run = vcsStream(
        {QStringLiteral("reload"), Temp(QStringLiteral("lists.bin")), Temp(QStringLiteral("out.bin"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // reload reads the image and writes it out again; the bytes must match the original.
    EXPECT_EQ(readFile(Temp(QStringLiteral("out.bin"))), image);

    const ToolRun text = vcsStream({QStringLiteral("totext"), Temp(QStringLiteral("lists.bin"))});
    // totext names a nested image by its path of component names and property, with the item index
    // in brackets and the data's byte count, before printing the nested object.
    EXPECT_TRUE(text.out.contains("# Lists.ListCompo[2]/Inner.ListCompo: 60 bytes of binary data\n"
                                  "# image 1 inside Lists.ListCompo[2]/Inner.ListCompo (payload offset 0)\n"
                                  "object VexListComponents\n"))
        << text.out.toStdString();
}

TEST_F(VcsStreamTest, ReloadOfTheLogFileSampleGivesItsBytes)
{
    const QString bin = samplePath(QStringLiteral("x_empty_path.bin"));
    // The stored log file sample must also reload to its own bytes.
    const ToolRun run = vcsStream({QStringLiteral("reload"), bin, Temp(QStringLiteral("out.bin"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(Temp(QStringLiteral("out.bin"))), readFile(bin));
}

// A reload only checks an image: the log files it names are not made on the
// machine, in the working directory or anywhere else.
TEST_F(VcsStreamTest, ReloadCreatesNoLogFileOfTheMachine)
{
    // A host path inside the scratch folder, used at the end for the image that reload must
    // refuse.
    const QString outside = Temp(QStringLiteral("outside.log"));
    // The relative path is made here too, in a folder of the test's own.
    const QString before = QDir::currentPath();
    // Relative paths now resolve in the scratch folder, for this process and for the tool it
    // starts, which inherits the working directory.
    QDir::setCurrent(Temp(QString()));
    // Restores the previous working directory when the test ends, even after a failed ASSERT
    // returns early from the test body.
    const struct Back
    {
        QString dir;
        ~Back() { QDir::setCurrent(dir); }
    } back{before};
    // Builds a one-log list image whose log file has the given path, set through the Qt property
    // system.
    const auto imageNaming = [](const QString& path) {
        VexListComponents list;
        list.SetName(QStringLiteral("Logs"));
        auto* log = new VexTextFile;
        log->SetName(QStringLiteral("Log1"));
        log->setProperty("pathFileName", path);
        list.AddComponent(log);
        return ComponentImage(list);
    };
    // Relative and drive-letter paths go to the scratch folder and go with it.
    for (const QString& path : {QStringLiteral("relative.log"), QStringLiteral("C:\\logs\\app.log")}) {
        SCOPED_TRACE(path.toStdString());
        // Making the image here applies the path too: the file goes before the run.
        const QString host = WinPath::toHost(path);
        QDir().mkpath(QFileInfo(host).absolutePath());
        const QByteArray image = imageNaming(path);
        // A successful remove shows that building the image did create the file.
        ASSERT_TRUE(QFile::remove(host));
        writeFile(Temp(QStringLiteral("logs.bin")), image);
        const ToolRun run = vcsStream(
            {QStringLiteral("reload"), Temp(QStringLiteral("logs.bin")), Temp(QStringLiteral("out.bin"))});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(readFile(Temp(QStringLiteral("out.bin"))), image);
        // After the reload the file must still be absent.
        EXPECT_FALSE(QFile::exists(host));
    }
    // out.bin is removed first, so its absence below shows that the refused run wrote none.
    QFile::remove(Temp(QStringLiteral("out.bin")));
    // This last image names a file in the scratch folder by its host path. The reload fails with
    // exit 1, names Log1.pathFileName in its error, and creates neither the log file nor out.bin.
    writeFile(Temp(QStringLiteral("logs.bin")), imageNaming(outside));
    ASSERT_TRUE(QFile::remove(outside));
    const ToolRun refused = vcsStream(
        {QStringLiteral("reload"), Temp(QStringLiteral("logs.bin")), Temp(QStringLiteral("out.bin"))});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Log1.pathFileName"))) << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(Temp(QStringLiteral("out.bin"))));
}

TEST_F(VcsStreamTest, ReloadOfABadImageReportsTheErrorAndWritesNothing)
{
    // A valid list image with one child, cut short in one of the cases below.
    const QByteArray lists = [] {
        VexListComponents list;
        list.SetName(QStringLiteral("List1"));
        list.AddComponent(new VexListComponents);
        return ComponentImage(list);
    }();
    struct Case
    {
        QByteArray bytes;
        QString message;
    };
    // Each case gives a one-line error, "vcs-stream: file: class: message": a sample whose class
    // is unknown to the tool, a list cut 10 bytes short, a lone TPF1 header, and an empty file.
    const Case cases[] = {
        {readFile(samplePath(QStringLiteral("x_children.bin"))),
         QStringLiteral("EClassNotFound: Class \"TDemoOwner\" not found")},
        {lists.chopped(10), QStringLiteral("EReadError: Error reading List1.ListCompo: Stream read error")},
        {QByteArray("TPF1"), QStringLiteral("EReadError: Invalid stream format")},
        {QByteArray(), QStringLiteral("EReadError: Stream read error")},
    };
    for (const Case& c : cases) {
        writeFile(Temp(QStringLiteral("bad.bin")), c.bytes);
        const ToolRun run = vcsStream(
            {QStringLiteral("reload"), Temp(QStringLiteral("bad.bin")), Temp(QStringLiteral("out.bin"))});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.trimmed(),
                  QStringLiteral("vcs-stream: %1: %2").arg(Temp(QStringLiteral("bad.bin")), c.message));
        // A failed reload must not leave a partial out.bin.
        EXPECT_FALSE(QFile::exists(Temp(QStringLiteral("out.bin"))));
    }
    const ToolRun missing = vcsStream(
        {QStringLiteral("reload"), Temp(QStringLiteral("missing.bin")), Temp(QStringLiteral("out.bin"))});
    EXPECT_EQ(missing.exitCode, 1);
    // A missing input file has its own message and the same exit code 1.
    EXPECT_EQ(missing.err.trimmed(),
              QStringLiteral("vcs-stream: %1: fichier introuvable").arg(Temp(QStringLiteral("missing.bin"))));
    const ToolRun wrong = vcsStream({QStringLiteral("totext")});
    // totext without a file name is a usage error, exit 2, with the usage text first.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.startsWith(QStringLiteral("usage : vcs-stream totext FICHIER.bin\n")))
        << wrong.err.toStdString();
}

} // namespace
