#pragma once

#include "files/TextFile.h"
#include "stream/Component.h"

#include <QLocale>
#include <QString>

class TStrings;

// Appends texts to a log file, plain text or HTML after the file name's
// extension (".htm", ".html"), each write optionally stamped with the local
// date and time, Windows-1252 bytes. The file stays open between writes unless
// KeepOpen is false; a write into a closed file reopens it for appending. With
// a MaxLines limit (bytes, not lines) the file is measured every few writes
// and, once larger, copied to "Save_ddmmyy_hhHnn_<name>" beside it and
// started again empty.
//
// Paths are Windows-form texts. Failures raise EInOutError with the system's
// text (the archive copy: Exception).
class VexTextFile : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString pathFileName READ pathFileName WRITE ApplyPathFileName)
    Q_PROPERTY(bool KeepOpen READ KeepOpen WRITE SetKeepOpen)
    Q_PROPERTY(bool OpenOnFirstLine READ OpenOnFirstLine WRITE SetOpenOnFirstLine)
    Q_PROPERTY(int MaxLines READ MaxLines WRITE ApplyMaxLines)
    Q_PROPERTY(bool addDateTime READ addDateTime WRITE SetaddDateTime)

public:
    explicit VexTextFile(QObject* owner = nullptr);
    ~VexTextFile() override;

    const QString& pathFileName() const { return FpathFileName; }
    bool KeepOpen() const { return FKeepOpen; }
    void SetKeepOpen(bool value) { FKeepOpen = value; }
    bool OpenOnFirstLine() const { return FOpenOnFirstLine; }
    void SetOpenOnFirstLine(bool value) { FOpenOnFirstLine = value; }
    int MaxLines() const { return FMaxLines; }
    bool addDateTime() const { return FaddDateTime; }
    void SetaddDateTime(bool value) { FaddDateTime = value; }

    // Closes the previous file, binds the new one and creates it empty when it
    // does not exist (left open unless KeepOpen is false); an existing file is
    // not touched until the first write appends to it.
    virtual void ApplyPathFileName(const QString& path);
    // Closes the file and archives it when it is larger than MaxLines.
    virtual void CheckFileSize();
    // Copies the file to its archive and starts it again empty. An archive of
    // the same minute already there gets the file appended to it.
    virtual void ArchiveAndRestart();
    // 100000 and more: measured every limit/10000 texts; below: every 30.
    virtual void ApplyMaxLines(int limit);
    // As a line: plain text gets CR LF after the text, HTML gets "<br>" before
    // it. Raises when the text could not be written out.
    virtual void WriteText(const QString& text, bool asLine);
    // Every text of the list (none: nothing at all), after a stamp line of its
    // own when addDateTime is true.
    virtual void WriteStrings(const TStrings* list, bool asLines);

    // The state behind the published properties.
    int WritesSinceCheck() const { return FWritesSinceCheck; }
    int CheckInterval() const { return FCheckInterval; }
    bool HtmlOutput() const { return FHtmlOutput; }
    TTextFile::State LogFileState() const { return LogFile.state(); }

protected:
    // For a log of the system's own that is read with a Linux system's tools:
    // UTF-8 with LF line ends. Not published: a component made from streamed
    // data writes the suite's Windows-1252 with CR LF.
    void SetTextFormat(TTextFile::Format format) { LogFile.SetFormat(format); }

private:
    void CloseQuietly();
    void BufferText(const QString& text, bool asLine);
    void WriteOutAndApplyKeepOpen();
    void CountAndCheckSize(int texts);
    const QString& Stamp();

    // Published.
    QString FpathFileName;
    bool FKeepOpen = true;
    bool FOpenOnFirstLine = false;
    int FMaxLines = 0;
    bool FaddDateTime = false;

    TTextFile LogFile;
    int FWritesSinceCheck = 0;
    int FCheckInterval = 0;
    bool FHtmlOutput = false;

    // The stamp: short date, a blank, long time without a time zone, in the
    // system's locale as it was when the component was made. It changes once
    // a second and is formatted once per second.
    QLocale FLocale;
    QString FDateFormat;
    QString FTimeFormat;
    qint64 FStampSecond = -1;
    QString FStamp;
};
