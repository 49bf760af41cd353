// The name=value rules of the lists of texts (the connection's settings): a
// value set reads back, an empty one removes its line, no other line changes.
#include "FuzzSupport.h"
#include "base/Strings.h"

#include <QString>
#include <QStringList>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // <lines> NUL <name> NUL <value>
    QList<QByteArray> fields;
    const QByteArray text = FuzzSupport::split(input, 2, fields);
    const QString name = fields.isEmpty() ? QStringLiteral("Password") : QString::fromUtf8(fields[0]);
    const QString value = fields.isEmpty() ? QStringLiteral("secret") : QString::fromUtf8(fields[1]);
    const QStringList lines = QString::fromUtf8(text).split(u'\n');

    TStringList list(lines);
    for (int i = 0; i < list.Count(); ++i) {
        const QString n = list.Names(i);
        FUZZ_CHECK(list.Get(i).contains(u'=') ? list.Get(i).startsWith(n + u'=') : n.isEmpty());
        if (list.Get(i).contains(u'=')) {
            const int first = list.IndexOfName(n);
            FUZZ_CHECK(first >= 0 && first <= i);
            FUZZ_CHECK(list.Names(first).compare(n, Qt::CaseInsensitive) == 0);
        }
    }
    FUZZ_CHECK(list.Text() ==
               (lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    if (name.contains(u'='))
        return 0; // no line can carry such a name

    const int at = list.IndexOfName(name);
    list.SetValue(name, value);
    QStringList expected = lines;
    if (value.isEmpty()) {
        if (at >= 0)
            expected.removeAt(at);
    } else {
        if (at >= 0)
            expected[at] = name + u'=' + value;
        else
            expected << name + u'=' + value;
        FUZZ_CHECK(list.Values(name) == value);
        FUZZ_CHECK(list.IndexOfName(name) == (at >= 0 ? at : int(lines.size())));
    }
    FUZZ_CHECK(list.ToList() == expected);
    return 0;
}
