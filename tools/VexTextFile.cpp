#include "tools/VexTextFile.h"

#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/HostFile.h"
#include "platform/Strings.h"
#include "platform/WinPath.h"
#include "tools/ZorTools.h"

#include <QFile>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Windows-form paths; a host path's slashes count as separators too, and a
// colon only as a drive's.
bool hasDrive(const QString& path)
{
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128;
}

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

bool isDelimiter(const QString& path, qsizetype i)
{
    return isSeparator(path[i]) || (i == 1 && hasDrive(path));
}

qsizetype lastDelimiter(const QString& path)
{
    qsizetype i = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    if (i < 1 && hasDrive(path))
        i = 1;
    return i;
}

// The directory without its trailing separator; a root keeps it ("C:\", "\").
QString directoryPart(const QString& path)
{
    qsizetype i = lastDelimiter(path);
    if (i >= 1 && isSeparator(path[i]) && !isDelimiter(path, i - 1))
        --i;
    return path.left(i + 1);
}

QString namePart(const QString& path)
{
    return path.mid(lastDelimiter(path) + 1);
}

// From the last dot after the last separator, dot included.
QString extensionPart(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > lastDelimiter(path) ? path.mid(dot) : QString();
}

bool fileExists(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(WinPath::toHost(path)).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

[[noreturn]] void raiseSystemError(int error)
{
    char buffer[256];
    throw Exception(QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer)));
}

// The log goes to its archive. An archive of the same minute is already there
// when the file outgrew its limit twice within a minute: the file is appended
// to it rather than copied over it, so that no archived line is lost and the
// archive keeps its name. Archivers of one directory take turns.
void archiveTo(const QString& source, const QString& archive)
{
    const QString hostArchive = WinPath::toHost(archive);
    const HostFile::DirectoryLock turn(hostArchive);
    struct stat st;
    if (::lstat(QFile::encodeName(hostArchive).constData(), &st) != 0) {
        CopyFileOrRaise(source, archive, false);
        return;
    }
    if (const int e = HostFile::append(WinPath::toHost(source), hostArchive))
        raiseSystemError(e);
}

} // namespace

VexTextFile::VexTextFile(QObject* owner)
    : TComponent(owner), FDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat)),
      FTimeFormat(QLocale::system().timeFormat(QLocale::LongFormat))
{
    // Newer locale data (Qt 6.8) separates the time from its AM/PM, and some
    // languages their digits, with narrow or thin spaces, which Windows-1252
    // has not: the stamp keeps a plain space, as older data and Windows do.
    for (QString* format : {&FDateFormat, &FTimeFormat})
        format->replace(QChar(0x202F), u' ').replace(QChar(0x2009), u' ');
}

VexTextFile::~VexTextFile()
{
    CloseQuietly();
}

void VexTextFile::ApplyPathFileName(const QString& path)
{
    FpathFileName = path;
    CloseQuietly();
    LogFile.Assign(path);
    if (!fileExists(path)) {
        LogFile.Rewrite();
        if (!FKeepOpen)
            LogFile.Close();
    }
    const QString extension = extensionPart(path).toLower();
    HtmlOutput = extension == u".html" || extension == u".htm";
}

void VexTextFile::CheckFileSize()
{
    WritesSinceCheck = 0;
    if (FMaxLines == 0)
        return;
    // Measured closed: the file stays closed, the next write reopens it.
    CloseQuietly();
    if (qint64(FMaxLines) < FileSizeOf(FpathFileName))
        ArchiveAndRestart();
}

void VexTextFile::ArchiveAndRestart()
{
    CloseQuietly();
    const QString name = QStringLiteral("Save_") +
                         QLocale::c().toString(Clock::CurrentDateTime(), QStringLiteral("ddMMyy_hh'H'mm_")) +
                         namePart(FpathFileName);
    archiveTo(FpathFileName, JoinPath(directoryPart(FpathFileName), name));
    LogFile.Rewrite();
    if (!FKeepOpen)
        CloseQuietly();
}

void VexTextFile::ApplyMaxLines(int limit)
{
    FMaxLines = limit;
    CheckInterval = limit >= 100000 ? limit / 10000 : 30;
}

void VexTextFile::WriteText(const QString& text, bool asLine)
{
    const QString line = FaddDateTime ? Stamp() + u' ' + text : text;
    // Buffered writes fail only on a file that is not open, and then before
    // buffering anything: that case goes straight to the recovery.
    if (LogFile.state() != TTextFile::State::Output && !FOpenOnFirstLine)
        LogFile.Append();
    Put(line, asLine);
    Finish();
    Counted(1);
}

void VexTextFile::WriteStrings(const TStrings* list, bool asLines)
{
    if (!list)
        return;
    // As in WriteText: the texts are either all buffered or none, so the
    // recovery never writes one of them twice.
    if (LogFile.state() != TTextFile::State::Output && !FOpenOnFirstLine)
        LogFile.Append();
    if (FaddDateTime)
        LogFile.WriteLn(Stamp());
    const int count = list->Count();
    for (int i = 0; i < count; ++i)
        Put(list->Get(i), asLines);
    Finish();
    Counted(count);
}

void VexTextFile::CloseQuietly()
{
    try {
        LogFile.Close();
    } catch (const EInOutError&) {
    }
}

void VexTextFile::Put(const QString& text, bool asLine)
{
    if (!asLine) {
        LogFile.Write(text);
    } else if (HtmlOutput) {
        LogFile.Write(u"<br>");
        LogFile.Write(text);
    } else {
        LogFile.WriteLn(text);
    }
}

// A text that did not reach the file is reported, never counted as written.
void VexTextFile::Finish()
{
    try {
        LogFile.Flush();
    } catch (const EInOutError&) {
        if (!FKeepOpen)
            CloseQuietly();
        throw;
    }
    if (!FKeepOpen)
        LogFile.Close();
}

void VexTextFile::Counted(int texts)
{
    if (FMaxLines == 0)
        return;
    WritesSinceCheck += texts;
    if (WritesSinceCheck > CheckInterval) {
        try {
            CheckFileSize();
        } catch (const Exception&) {
            // The log goes on; the next check comes after another interval.
        }
    }
}

const QString& VexTextFile::Stamp()
{
    const qint64 now = Clock::CurrentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (second != FStampSecond) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(second * 1000);
        const QLocale locale = QLocale::system();
        FStamp = locale.toString(moment.date(), FDateFormat);
        // Midnight to the second shows the date alone.
        if (moment.time() != QTime(0, 0))
            FStamp += u' ' + locale.toString(moment, FTimeFormat);
        FStampSecond = second;
    }
    return FStamp;
}
