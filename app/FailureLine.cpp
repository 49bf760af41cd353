#include "app/FailureLine.h"

QString OneLine(const QString& message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // The database starts each line after the first with '-': the separator
    // says as much.
    text.replace(QStringLiteral("\n-"), QStringLiteral(" | "));
    text.replace(u'\n', QStringLiteral(" | "));
    return text;
}

QString FailureLine(const QString& person, int subService, const QString& message)
{
    QString text = OneLine(message);
    if (text.contains(u';') || text.contains(u'"'))
        text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return person + u';' + QString::number(subService) + u';' + text;
}
