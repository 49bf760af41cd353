#include "app/batch/BatchOptions.h"

BatchOptions BatchOptions::Parse(const QStringList& arguments)
{
    BatchOptions options;
    for (const QString& argument : arguments) {
        if (argument == u"--help" || argument == u"-h")
            options.help = true;
        else if (argument == u"--dry-run" || argument == u"-n")
            options.dryRun = true;
        else if (argument == u"--version")
            options.version = true;
        else if (argument == u"--progress")
            options.progress = true;
        else if (options.error.isEmpty())
            options.error = argument.startsWith(u'-')
                                ? QStringLiteral("Option inconnue : %1").arg(argument)
                                : QStringLiteral("Argument inattendu : %1").arg(argument);
    }
    return options;
}

QString BatchUsage(const QString& programName)
{
    return QStringLiteral("Usage : %1 [--dry-run] [--progress]\n"
                          "\n"
                          "Crée les portes monnaies resto manquants, sans fenêtre : pour chaque individu\n"
                          "sans aucun porte monnaie, un porte monnaie du sous-service 1 et un du\n"
                          "sous-service 2, pour l'année et le trimestre courants. La configuration de la\n"
                          "suite (VerbaneCSv2.ini, base de registre) est lue au démarrage et réécrite à\n"
                          "la fin, comme pour le programme à fenêtre.\n"
                          "\n"
                          "Sortie standard : une ligne par insertion refusée, puis « Traitement terminé ».\n"
                          "Chaque ligne tient trois champs séparés par « ; » :\n"
                          "  individu;sous-service;message\n"
                          "l'identifiant de l'individu, le sous-service (1 ou 2), puis le message de la\n"
                          "base, ses retours à la ligne (et le « - » qui ouvre chaque ligne suivante)\n"
                          "remplacés par « | », par exemple :\n"
                          "  13;1;exception 1 | E_REFUS | Individu refusé\n"
                          "Le message vient en dernier : « cut -d';' -f3- » le donne entier ; s'il\n"
                          "contient « ; » ou « \" », il est mis entre guillemets, les siens doublés,\n"
                          "comme un tableur l'attend.\n"
                          "Erreur standard : l'erreur qui a arrêté le traitement, les messages que le\n"
                          "programme à fenêtre montrerait dans une boîte, la progression.\n"
                          "\n"
                          "Options :\n"
                          "  -n, --dry-run   liste les individus qui recevraient des portes monnaies\n"
                          "                  (un identifiant par ligne) sans rien insérer\n"
                          "      --progress  affiche la progression même quand l'erreur standard n'est\n"
                          "                  pas un terminal (sur un terminal, elle s'affiche d'elle-même\n"
                          "                  pour les traitements longs)\n"
                          "  -h, --help      affiche cette aide\n"
                          "      --version   affiche la version\n"
                          "\n"
                          "Interruption (Ctrl-C, SIGTERM, SIGHUP) : l'individu en cours est achevé (ses\n"
                          "deux insertions), aucun autre n'est commencé ; le nombre d'individus servis\n"
                          "est écrit sur l'erreur standard, la configuration est réécrite. Une nouvelle\n"
                          "exécution sert les individus restants.\n"
                          "\n"
                          "Un seul traitement à la fois par base : un second refuse de démarrer (code 2).\n"
                          "\n"
                          "Code de sortie : 0 toutes les insertions ont réussi, 1 certaines ont échoué,\n"
                          "2 le traitement n'a pas pu se faire, 130 interrompu par SIGINT (Ctrl-C),\n"
                          "143 par SIGTERM, 129 par SIGHUP.\n")
        .arg(programName);
}
