/*
 * Answers --help and --version before the window program starts. Answer scans every argument and,
 * when either flag appears, prints Usage or the version line under the program's bare file name
 * and returns an exit code. Otherwise it returns nothing, so the caller goes on to open the
 * window.
 */
#include "app/main/WindowCommandLine.h"

#include "app/Version.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace WindowCommandLine {

QString Usage(const QString& programName)
{
    return QStringLiteral("Usage : %1 [--help | --version]\n"
                          "\n"
                          "Ouvre la fenêtre « Création des portes monnaies resto ». Son bouton crée les\n"
                          "portes monnaies resto manquants : pour chaque individu sans aucun porte\n"
                          "monnaie, un porte monnaie du sous-service 1 et un du sous-service 2, pour\n"
                          "l'année et le trimestre courants ; chaque insertion refusée s'ajoute à la\n"
                          "liste d'erreurs de la fenêtre. La configuration de la suite (VerbaneCSv2.ini,\n"
                          "base de registre) est lue au démarrage et réécrite à la fermeture.\n"
                          "\n"
                          "Le programme ne lit pas d'autre argument. CreationPortesMonnaiesBatch fait le\n"
                          "même traitement sans fenêtre.\n"
                          "\n"
                          "Options :\n"
                          "  -h, --help     affiche cette aide\n"
                          "      --version  affiche la version\n"
                          "\n"
                          "Code de sortie : 0 à la fermeture de la fenêtre.\n")
        .arg(programName);
}

std::optional<int> Answer(int argc, char** argv)
{
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        // Flags accumulate over all arguments, so their position does not matter; when both are
        // given, the help text is printed, not the version.
        help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (!help && !version)
        return std::nullopt;
    // argv[0] may carry a path; only its file name goes into the text, so "/opt/x/prog" prints as
    // "prog".
    const QString program = QFileInfo(QFile::decodeName(argv[0])).fileName();
    const QString text = help ? Usage(program) : VersionLine(program) + u'\n';
    std::fputs(text.toUtf8().constData(), stdout);
    // Exit code 1 when stdout cannot be flushed or reports an error, so a failed write of the text
    // is not reported as success; otherwise 0.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace WindowCommandLine
