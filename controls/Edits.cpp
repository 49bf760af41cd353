#include "controls/Edits.h"

#include "base/Exception.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TEdit::TEdit(QWidget* parent, const QString& name) : QLineEdit(parent), TControl(this, name) {}

TMemo::TMemo(QWidget* parent, const QString& name)
    : QPlainTextEdit(parent), TControl(this, name), FLines(this)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemoStrings::CheckIndex(int index, int count) const
{
    if (index < 0 || index >= count)
        throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(index));
}

// Each text block is one line, except a last block left empty by a final
// line break: it only holds the caret, so "a\nb\n" is two lines, as typing
// Return after the last line makes it, and a memo of one empty line is "\n".
// An empty memo holds no line.
int TMemoStrings::Count() const
{
    const QTextDocument* doc = FEdit->document();
    const int blocks = doc->blockCount();
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

QString TMemoStrings::Get(int index) const
{
    CheckIndex(index, Count());
    return FEdit->document()->findBlockByNumber(index).text();
}

// An empty last line needs a line break after it, or it would not count.
void TMemoStrings::KeepLines(int count)
{
    if (Count() < count) {
        QTextCursor cursor(FEdit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    }
}

void TMemoStrings::Put(int index, const QString& text)
{
    const int count = Count();
    CheckIndex(index, count);
    QTextCursor cursor(FEdit->document()->findBlockByNumber(index));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    KeepLines(count);
}

void TMemoStrings::Insert(int index, const QString& text)
{
    const int count = Count();
    CheckIndex(index, count + 1);
    QTextDocument* doc = FEdit->document();
    if (index < count) {
        QTextCursor cursor(doc->findBlockByNumber(index));
        cursor.insertText(text);
        cursor.insertBlock();
    } else {
        // At the end: into the caret's empty block when a line break ends the
        // text, else on a block of its own.
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        if (count > 0 && doc->blockCount() == count)
            cursor.insertBlock();
        cursor.insertText(text);
    }
    KeepLines(count + 1);
}

void TMemoStrings::Delete(int index)
{
    const int count = Count();
    CheckIndex(index, count);
    if (count == 1) {
        FEdit->clear();
        return;
    }
    QTextCursor cursor(FEdit->document()->findBlockByNumber(index));
    if (index < count - 1) {
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    KeepLines(count - 1);
}

void TMemoStrings::Clear()
{
    FEdit->clear();
}

// One block per line, in one go; an empty last line keeps its line break.
void TMemoStrings::SetText(const QString& text)
{
    const QStringList lines = SplitText(text);
    QString plain = lines.join(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        plain += u'\n';
    FEdit->setPlainText(plain);
}
