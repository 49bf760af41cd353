#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets.

// An invariant of the code under test: a breach aborts, which libFuzzer
// reports as a crash and the corpus replay as a failed test.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace FuzzSupport {

// A fresh <root> for the whole run, in memory when /dev/shm is there (the
// stores sync every write to the disk), removed at exit.
inline QString root()
{
    static QTemporaryDir* dir = [] {
        const QString base =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto* made = new QTemporaryDir(base + QStringLiteral("/vcs-fuzz-XXXXXX"));
        qputenv("VERBANECSV2_ROOT", QFile::encodeName(made->path()));
        std::atexit([] { delete dir; });
        return made;
    }();
    return dir->path();
}

// The input as <head> NUL <field> NUL <field> ...: the last `count` fields
// after the last `count` NULs, the head before them (it may hold NULs itself).
// Without enough NULs the whole input is the head and the fields are empty.
inline QByteArray split(const QByteArray& input, int count, QList<QByteArray>& fields)
{
    fields.clear();
    qsizetype end = input.size();
    for (int i = 0; i < count; ++i) {
        const qsizetype nul = end > 0 ? input.lastIndexOf('\0', end - 1) : -1;
        if (nul < 0) {
            fields.clear();
            return input;
        }
        fields.prepend(input.mid(nul + 1, end - nul - 1));
        end = nul;
    }
    return input.left(end);
}

// The part of `before` that a change to `after` replaced: what is left
// between their longest common start and end.
inline QByteArray replacedPart(const QByteArray& before, const QByteArray& after)
{
    qsizetype start = 0;
    const qsizetype shorter = qMin(before.size(), after.size());
    while (start < shorter && before[start] == after[start])
        ++start;
    qsizetype end = 0;
    while (end < shorter - start && before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    return before.mid(start, before.size() - start - end);
}

} // namespace FuzzSupport
