/*
 * Runs the demo setup once. With --summary it prints the default database's counts. Any other
 * argument is a usage error (exit 2). An existing installation is reported and left alone (exit
 * 0). Otherwise Prepare builds one and the prepared paths are printed. Any Exception prints its
 * message and exits 1.
 */
#include "app/demo/DemoInstallation.h"
#include "base/Exception.h"
#include "db/EngineEnvironment.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
void print(std::FILE* stream, const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stream);
    std::fflush(stream);
}
} // namespace

// Prepares the demonstration installation under <root> when none is there
// (--summary: only tells what the default database holds).
int main(int argc, char** argv)
{
    EngineEnvironment::PrepareLockFolder();
    QCoreApplication application(argc, argv);
    EngineEnvironment::UseUtf8Characters();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    try {
        // Only the exact single argument; with anything added, the run ends in the usage error.
        if (arguments == QStringList{QStringLiteral("--summary")}) {
            print(stdout, DemoInstallation::Summary());
            return 0;
        }
        if (!arguments.isEmpty()) {
            print(stderr, QStringLiteral("Usage : vcs_demo_setup [--summary]"));
            return 2;
        }
        // Checked here so the existing files can be named; Prepare alone would only answer
        // AlreadyThere.
        const QString existing = DemoInstallation::ExistingInstallation();
        if (!existing.isEmpty()) {
            print(stdout, QStringLiteral("Installation présente (%1) : rien n'est préparé.").arg(existing));
            return 0;
        }
        DemoInstallation::Prepare();
        print(stdout, QStringLiteral("Installation de démonstration préparée : %1")
                          .arg(DemoInstallation::PreparedFiles()));
        return 0;
    } catch (const Exception& e) {
        print(stderr, e.Message());
        return 1;
    }
}
