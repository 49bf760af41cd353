// Cost of one opening of the configuration store: 65 keys of a 13-section
// file, each read as the store reads it (exists? then read); and the first
// opening on an empty file, which writes every key.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/IniFile.h"
#include "files/WinPath.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("VERBANECSV2_ROOT", root.path().toLocal8Bit());
    const QString file = QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini");
    QDir().mkpath(QFileInfo(WinPath::toHost(file)).path());

    std::vector<std::pair<QString, QString>> keys;
    TIniFile ini(file);
    QElapsedTimer first;
    first.start();
    for (int i = 0; i < 65; ++i) {
        const QString section = QStringLiteral("Section%1").arg(i % 13);
        const QString key = QStringLiteral("SomeKeyName%1").arg(i);
        ini.WriteString(section, key, QStringLiteral("C:\\VerbaneCSv2\\database\\value%1").arg(i));
        keys.emplace_back(section, key);
    }
    std::printf("65 keys written one by one into an empty file: %.2f ms\n", double(first.nsecsElapsed()) / 1e6);

    std::vector<double> runs;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer timer;
        timer.start();
        TIniFile store(file);
        qsizetype total = 0;
        for (const auto& [section, key] : keys)
            if (store.ValueExists(section, key))
                total += store.ReadString(section, key, QString()).size();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (total == 0)
            return 1;
    }
    std::sort(runs.begin(), runs.end());
    std::printf("65 keys, 130 reads: median %.2f ms, max %.2f ms\n", runs[runs.size() / 2], runs.back());
    return 0;
}
