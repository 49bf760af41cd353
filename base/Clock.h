#pragma once

#include <QDateTime>
#include <functional>

// The one clock of the system: every reading of the current time (log stamps,
// archive names) goes through it, so that tests can set the time.
namespace Clock {

// Milliseconds since the epoch, UTC. Cheap: read at every stamped log write.
qint64 CurrentMSecsSinceEpoch();
// The current moment in local time.
QDateTime CurrentDateTime();

// Replaces the source of the current time (milliseconds since the epoch); an
// empty source restores the system clock.
using Source = std::function<qint64()>;
void SetSource(Source source);

} // namespace Clock
