#include "base/Exception.h"
#include "files/TextFile.h"
#include "files/WinPath.h"
#include "support/FileSizeLimit.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Dir = QStringLiteral("C:\\text");
const QString Name = QStringLiteral("C:\\text\\f.txt");

QString host(const QString& windowsPath)
{
    return WinPath::toHost(windowsPath);
}

// The system's text of the error and its number, as an EInOutError carries them.
QString systemText(int error)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error);
}

template <typename F> QString raised(F f)
{
    try {
        f();
    } catch (const EInOutError& e) {
        return QStringLiteral("%1 (%2)").arg(e.Message()).arg(e.ErrorCode());
    }
    return QStringLiteral("nothing raised");
}

// Whether some handle keeps others from taking the file exclusively.
bool heldOpen(const QString& hostPath)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

struct TextFiles : ::testing::Test
{
    void SetUp() override
    {
        QDir(host(Dir)).removeRecursively();
        QDir().mkpath(host(Dir));
    }
    void TearDown() override { TTextFile::setInjector(nullptr); }
};

} // namespace

TEST_F(TextFiles, BindsWithoutOpeningAndWritesOutOnlyWhenAsked)
{
    TTextFile file;
    EXPECT_EQ(file.state(), TTextFile::State::Unbound);
    EXPECT_EQ(raised([&] { file.Append(); }), systemText(ENOENT));
    EXPECT_EQ(raised([&] { file.Write(u"x"); }), systemText(EBADF));

    file.Assign(Name);
    EXPECT_EQ(file.state(), TTextFile::State::Closed);
    EXPECT_FALSE(QFile::exists(host(Name)));
    EXPECT_EQ(raised([&] { file.Append(); }), systemText(ENOENT)); // appending creates nothing
    EXPECT_FALSE(QFile::exists(host(Name)));
    EXPECT_EQ(raised([&] { file.WriteLn(u"x"); }), systemText(EBADF));
    EXPECT_EQ(raised([&] { file.Flush(); }), systemText(EBADF));
    EXPECT_EQ(raised([&] { file.Close(); }), systemText(EBADF));

    file.Rewrite();
    EXPECT_EQ(file.state(), TTextFile::State::Output);
    file.Write(QString::fromUtf8("Élève "));
    file.WriteLn(QString::fromUtf8("€ ✓"));
    EXPECT_EQ(TestFiles::readBytes(host(Name)), ""); // still in the buffer
    file.Flush();
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "\xC9l\xE8ve \x80 ?\r\n");
    file.Write(u"end");
    file.Close();
    EXPECT_EQ(file.state(), TTextFile::State::Closed);
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "\xC9l\xE8ve \x80 ?\r\nend");

    file.Append();
    file.WriteLn(u"more");
    file.Append(); // closes first, which writes the buffer out
    file.Close();
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "\xC9l\xE8ve \x80 ?\r\nendmore\r\n");

    file.Rewrite();
    file.Close();
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "");
}

// A file meant for a Linux system's own tools: UTF-8 and LF, every character
// kept; the format stays with the file across binds and opens.
TEST_F(TextFiles, WritesUtf8WithLfLineEndsWhenAsked)
{
    TTextFile file;
    file.SetFormat(TTextFile::Format::Utf8);
    file.Assign(Name);
    file.Rewrite();
    file.Write(QString::fromUtf8("Élève "));
    file.WriteLn(QString::fromUtf8("€ ✓"));
    file.Close();
    file.Assign(Name);
    file.Append();
    file.WriteLn(u"fin");
    file.Close();
    EXPECT_EQ(TestFiles::readBytes(host(Name)), QString::fromUtf8("Élève € ✓\nfin\n").toUtf8());
}

TEST_F(TextFiles, OpeningFailsWithTheSystemsText)
{
    TTextFile file;
    file.Assign(QStringLiteral("C:\\text\\missing\\f.txt"));
    EXPECT_EQ(raised([&] { file.Rewrite(); }), systemText(ENOENT));
    try {
        file.Rewrite();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT) << "the number too, for a caller's own words";
    }
    file.Assign(Dir);
    EXPECT_EQ(raised([&] { file.Rewrite(); }), systemText(EISDIR));
    EXPECT_EQ(raised([&] { file.Append(); }), systemText(EISDIR));
    EXPECT_EQ(file.state(), TTextFile::State::Closed);

    // A FIFO without a reader fails at once rather than hanging.
    const QString fifo = host(QStringLiteral("C:\\text\\fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    file.Assign(QStringLiteral("C:\\text\\fifo"));
    EXPECT_EQ(raised([&] { file.Append(); }), systemText(ENXIO));
    EXPECT_EQ(raised([&] { file.Rewrite(); }), systemText(ENXIO));
    // With a reader, a write-out larger than the pipe waits for it.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETFL, O_RDONLY);
    file.Rewrite(); // a writer first: before it, the reader would see the end at once
    QByteArray received;
    std::thread drain([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
    });
    file.Write(QString(300000, u'p'));
    file.Close();
    drain.join();
    ::close(reader);
    EXPECT_EQ(received, QByteArray(300000, 'p'));

    file.Assign(Name);
    TTextFile::setInjector([](TTextFile::Operation op, const QString&) {
        return op == TTextFile::Operation::Open ? EACCES : 0;
    });
    EXPECT_EQ(raised([&] { file.Rewrite(); }), systemText(EACCES));
    EXPECT_FALSE(QFile::exists(host(Name)));
}

TEST_F(TextFiles, AFailedWriteOutIsRaisedAndItsTextDropped)
{
    int failures = 0;
    TTextFile::setInjector([&](TTextFile::Operation op, const QString& hostPath) {
        EXPECT_EQ(hostPath, host(Name));
        return op == TTextFile::Operation::WriteOut && failures-- > 0 ? ENOSPC : 0;
    });
    TTextFile file;
    file.Assign(Name);
    file.Rewrite();
    file.WriteLn(u"one");
    file.Flush();
    failures = 1;
    file.WriteLn(u"lost");
    EXPECT_EQ(raised([&] { file.Flush(); }), systemText(ENOSPC));
    file.WriteLn(u"two");
    file.Flush();
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "one\r\ntwo\r\n");

    // Closing still closes when the write-out fails, then says so.
    failures = 1;
    file.WriteLn(u"lost");
    EXPECT_EQ(raised([&] { file.Close(); }), systemText(ENOSPC));
    EXPECT_EQ(file.state(), TTextFile::State::Closed);
    EXPECT_FALSE(heldOpen(host(Name)));
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "one\r\ntwo\r\n");
}

// A write-out that fails half-way is taken back out of the file: a text
// reported as failed leaves no cut line, and the next one follows the last
// whole text.
TEST_F(TextFiles, AWriteOutThatFailsHalfWayLeavesTheFileAsItWas)
{
    TTextFile file;
    file.Assign(Name);
    file.Rewrite();
    file.WriteLn(u"kept");
    file.Flush();
    {
        const FileSizeLimit limit(10);
        ASSERT_TRUE(limit.set());
        file.WriteLn(u"cut in the middle");
        EXPECT_EQ(raised([&] { file.Flush(); }), systemText(EFBIG));
        EXPECT_EQ(TestFiles::readBytes(host(Name)), "kept\r\n");
        file.WriteLn(u"cut again");
        EXPECT_EQ(raised([&] { file.Close(); }), systemText(EFBIG));
        EXPECT_EQ(TestFiles::readBytes(host(Name)), "kept\r\n");
    }
    file.Append();
    file.WriteLn(u"next");
    file.Close();
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "kept\r\nnext\r\n");
}

TEST_F(TextFiles, AFullDeviceFailsAtTheWriteOut)
{
    const QString link = host(QStringLiteral("C:\\text\\full"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), link));
    TTextFile file;
    file.Assign(QStringLiteral("C:\\text\\full"));
    file.Append();
    file.WriteLn(u"x");
    EXPECT_EQ(raised([&] { file.Flush(); }), systemText(ENOSPC));
    file.Close(); // nothing left to write out
}

TEST_F(TextFiles, AnOpenFileMayBeReadAndSharedButNotTakenExclusively)
{
    TTextFile first, second;
    first.Assign(Name);
    second.Assign(Name);
    first.Rewrite();
    EXPECT_TRUE(heldOpen(host(Name)));
    second.Append();
    first.WriteLn(u"first");
    first.Flush();
    second.WriteLn(u"second");
    second.Flush();
    first.WriteLn(u"third");
    first.Flush();
    // Both append at the end: neither overwrites the other.
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "first\r\nsecond\r\nthird\r\n");
    first.Close();
    EXPECT_TRUE(heldOpen(host(Name)));
    second.Close();
    EXPECT_FALSE(heldOpen(host(Name)));

    // The destructor closes quietly and writes out what is left.
    {
        TTextFile last;
        last.Assign(Name);
        last.Append();
        last.Write(u"tail");
        EXPECT_TRUE(heldOpen(host(Name)));
    }
    EXPECT_FALSE(heldOpen(host(Name)));
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "first\r\nsecond\r\nthird\r\ntail");
}

TEST_F(TextFiles, RewriteWaitsForAnExclusiveHolderAndThenGivesUp)
{
    TestFiles::writeBytes(host(Name), "kept");
    const int fd = ::open(QFile::encodeName(host(Name)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    TTextFile file;
    file.Assign(Name);
    EXPECT_EQ(raised([&] { file.Rewrite(); }), systemText(EWOULDBLOCK));
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "kept"); // not emptied behind the holder's back
    ::close(fd);
    file.Rewrite();
    file.Close();
    EXPECT_EQ(TestFiles::readBytes(host(Name)), "");
}
