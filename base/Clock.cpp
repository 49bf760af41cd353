/*
 * Keeps one replaceable time source in a function-local static; every reading falls back to the
 * system clock while that source is empty.
 */
#include "base/Clock.h"

namespace Clock {

namespace {

Source& source()
{
    static Source current;
    return current;
}

} // namespace

qint64 CurrentMSecsSinceEpoch()
{
    const Source& s = source();
    return s ? s() : QDateTime::currentMSecsSinceEpoch();
}

QDateTime CurrentDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(CurrentMSecsSinceEpoch());
}

void SetSource(Source source_)
{
    source() = std::move(source_);
}

} // namespace Clock
