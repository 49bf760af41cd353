/*
 * Builds the list's shared behaviour on the abstract primitives: appending, copying out, joining,
 * splitting and name=value lookup all go through Count, Get, Put, Insert, Delete and Clear, so any
 * subclass gets them without further code.
 */
#include "base/Strings.h"

int TStrings::Add(const QString& text)
{
    Insert(Count(), text);
    // Relies on Insert at Count appending exactly one line; the index returned is that new last
    // line.
    return Count() - 1;
}

QStringList TStrings::ToList() const
{
    QStringList out;
    for (int i = 0; i < Count(); ++i)
        out << Get(i);
    return out;
}

QString TStrings::Text() const
{
    QString out;
    for (int i = 0; i < Count(); ++i)
        out += Get(i) + QStringLiteral("\r\n");
    return out;
}

QStringList TStrings::SplitText(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        // A CR directly followed by LF counts as one break: "a\r\nb" gives "a","b", while "a\n\nb"
        // gives "a","","b".
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

void TStrings::SetText(const QString& text)
{
    Clear();
    for (const QString& line : SplitText(text))
        Add(line);
}

QString TStrings::Names(int index) const
{
    const QString line = Get(index);
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

int TStrings::IndexOfName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString line = Get(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TStrings::Values(const QString& name) const
{
    const int i = IndexOfName(name);
    // The value starts after the first '=', so "Port=a=b" yields "a=b"; a line whose name matches
    // in another case still yields its own value.
    return i < 0 ? QString() : Get(i).mid(Names(i).size() + 1);
}

void TStrings::SetValue(const QString& name, const QString& value)
{
    const int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    const QString line = name + u'=' + value;
    if (i >= 0)
        Put(i, line);
    else
        Add(line);
}
