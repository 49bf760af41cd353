#include "tools/VexTextFile.h"

#include "base/Clock.h"
#include "base/Exception.h"
#include "base/Strings.h"
#include "files/HostFile.h"
#include "files/WinPath.h"
#include "tools/ZorTools.h"

#include <QLocale>
#include <cerrno>
#include <sys/stat.h>

namespace {

// A link another user planted counts as missing: creating the file then
// refuses it, with the reason.
bool fileExists(const QString& path)
{
    struct stat st;
    return HostFile::status(WinPath::toHost(path), &st) == 0 && !S_ISDIR(st.st_mode);
}

[[noreturn]] void raiseSystemError(int error)
{
    throw Exception(HostFile::systemErrorText(error));
}

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0x202F) || c == QChar(0x2009);
}

// The long time format without its time-zone name ("t" to "tttt" outside
// quotes, and the blank before it): a Windows long time has none, and the
// stamp is the local time anyway.
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    bool afterLeadingZone = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't') {
            if (!(afterLeadingZone && isBlank(c))) {
                out += c;
                afterLeadingZone = false;
            }
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == u't')
            ++i;
        while (!out.isEmpty() && isBlank(out.back()))
            out.chop(1);
        afterLeadingZone = out.isEmpty();
    }
    return out;
}

// The log goes to its archive. An archive of the same minute is already there
// when the file outgrew its limit twice within a minute: the file is appended
// to it rather than copied over it, so that no archived line is lost and the
// archive keeps its name. Archivers of one directory take turns.
void archiveTo(const QString& source, const QString& archive)
{
    const QString hostArchive = WinPath::toHost(archive);
    const HostFile::DirectoryLock turn(hostArchive);
    if (!turn.ok())
        throw Exception(HostFile::errorText(turn.error()));
    struct stat st;
    const int present = HostFile::status(hostArchive, &st);
    if (present == ENOENT) {
        CopyFileOrRaise(source, archive, false);
        return;
    }
    if (present != 0)
        raiseSystemError(present);
    if (const int e = HostFile::append(WinPath::toHost(source), hostArchive))
        raiseSystemError(e);
}

} // namespace

// The system's locale and its formats are read at one moment, here.
VexTextFile::VexTextFile(QObject* owner)
    : TComponent(owner), FLocale(QLocale::system()), FDateFormat(FLocale.dateFormat(QLocale::ShortFormat)),
      FTimeFormat(withoutTimeZone(FLocale.timeFormat(QLocale::LongFormat)))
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
    const QString extension = WinPath::extensionOf(path).toLower();
    FHtmlOutput = extension == u".html" || extension == u".htm";
}

void VexTextFile::CheckFileSize()
{
    FWritesSinceCheck = 0;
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
                         WinPath::fileNameOf(FpathFileName);
    archiveTo(FpathFileName, JoinPath(WinPath::directoryOf(FpathFileName), name));
    LogFile.Rewrite();
    if (!FKeepOpen)
        CloseQuietly();
}

void VexTextFile::ApplyMaxLines(int limit)
{
    FMaxLines = limit;
    FCheckInterval = limit >= 100000 ? limit / 10000 : 30;
}

void VexTextFile::WriteText(const QString& text, bool asLine)
{
    const QString line = FaddDateTime ? Stamp() + u' ' + text : text;
    // Buffered writes fail only on a file that is not open, and then before
    // buffering anything: that case goes straight to the recovery.
    if (LogFile.state() != TTextFile::State::Output && !FOpenOnFirstLine)
        LogFile.Append();
    BufferText(line, asLine);
    WriteOutAndApplyKeepOpen();
    CountAndCheckSize(1);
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
        BufferText(list->Get(i), asLines);
    WriteOutAndApplyKeepOpen();
    CountAndCheckSize(count);
}

void VexTextFile::CloseQuietly()
{
    try {
        LogFile.Close();
    } catch (const EInOutError&) {
    }
}

// The text into the file's buffer as the mode writes it.
void VexTextFile::BufferText(const QString& text, bool asLine)
{
    if (!asLine) {
        LogFile.Write(text);
    } else if (FHtmlOutput) {
        LogFile.Write(u"<br>");
        LogFile.Write(text);
    } else {
        LogFile.WriteLn(text);
    }
}

// The buffer out to the file, then the file closed unless it is kept open.
// A text that did not reach the file is reported, never counted as written.
void VexTextFile::WriteOutAndApplyKeepOpen()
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

// Counts the texts written; past the interval, the size check runs, and
// whatever it raises is dropped: the log goes on, and the next check comes
// after another interval.
void VexTextFile::CountAndCheckSize(int texts)
{
    if (FMaxLines == 0)
        return;
    FWritesSinceCheck += texts;
    if (FWritesSinceCheck > FCheckInterval) {
        try {
            CheckFileSize();
        } catch (...) {
        }
    }
}

const QString& VexTextFile::Stamp()
{
    const qint64 now = Clock::CurrentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (second != FStampSecond) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(second * 1000);
        FStamp = FLocale.toString(moment.date(), FDateFormat);
        // Midnight to the second shows the date alone.
        if (moment.time() != QTime(0, 0))
            FStamp += u' ' + FLocale.toString(moment.time(), FTimeFormat);
        FStampSecond = second;
    }
    return FStamp;
}
