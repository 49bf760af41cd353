/*
 * Turns the headless program's arguments into a BatchOptions and supplies the matching --help
 * text. Parse walks the arguments once, left to right. Flags set their field; the three valued
 * options go through TakeValue, which also moves the index past a separate value. Only the first
 * error is kept, and parsing goes on after it. When the loop ends, a chain of checks rejects modes
 * that cannot run together. Parse and BatchUsage are kept in step by hand: an option, default or
 * rule changed in one must be changed in the other.
 */
#include "app/batch/BatchOptions.h"

namespace {

// "--name VALUE" or "--name=VALUE": the value, or a null string when the
// argument is another option. A missing value is an error of its own.
bool TakeValue(const QStringList& arguments, qsizetype& i, const QString& name, QString& value,
               QString& error)
{
    // Returns true whenever the argument is this option, even when its value is missing, so the
    // caller stops trying other names. False leaves value, error and i untouched.
    const QString& argument = arguments[i];
    // The '=' is part of the prefix, so "--log=x" matches "--log" but "--log-max=5" does not; that
    // is why --log can be tried before --log-max. An empty value, as in "--log=", is returned as
    // is for the caller to judge.
    if (argument.startsWith(name + u'=')) {
        // mid skips the name and its '=': "--log-max" has 9 characters, so for "--log-max=8"
        // mid(10) returns "8".
        value = argument.mid(name.size() + 1);
        return true;
    }
    if (argument != name)
        return false;
    // The option is the last argument: the error is set, the value cleared and i left as it is, so
    // the loop simply ends.
    if (i + 1 >= arguments.size()) {
        error = QStringLiteral("L'option %1 attend une valeur.").arg(name);
        value.clear();
        return true;
    }
    // The next argument is taken as the value whatever it is, even one that starts with '-'. So
    // "--log --progress" names a journal file "--progress". i is advanced so the loop does not
    // read that argument again.
    value = arguments[++i];
    return true;
}

} // namespace

BatchOptions BatchOptions::Parse(const QStringList& arguments)
{
    BatchOptions options;
    // Keeps only the first error. Later arguments are still parsed and may set fields, but the
    // message is the one for the earliest problem.
    const auto fail = [&options](const QString& text) {
        if (options.error.isEmpty())
            options.error = text;
    };
    // A flag given twice just stays set, and a valued option given twice keeps its last value.
    // Anything that is neither a flag nor a valued option is an error: an unknown option when it
    // starts with '-' (even a lone '-'), otherwise an unexpected argument.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString value, valueError;
        if (argument == u"--help" || argument == u"-h")
            options.help = true;
        else if (argument == u"--dry-run" || argument == u"-n")
            options.dryRun = true;
        else if (argument == u"--version")
            options.version = true;
        else if (argument == u"--progress")
            options.progress = true;
        else if (argument == u"--incomplete")
            options.incomplete = true;
        else if (argument == u"--complete")
            options.complete = true;
        else if (TakeValue(arguments, i, QStringLiteral("--commit-every"), value, valueError)) {
            // valueError is tested before the number, so a missing value reports that a value is
            // needed, not a bad number. "--commit-every=1000" gives 1000. "--commit-every=0" fails
            // the range check, and "--commit-every=abc" fails the conversion.
            bool ok = false;
            const int persons = value.toInt(&ok);
            if (!valueError.isEmpty())
                fail(valueError);
            else if (!ok || persons < 1)
                fail(QStringLiteral("--commit-every attend un nombre entier d'individus, 1 ou plus : « %1 ».")
                         .arg(value));
            else
                options.commitEvery = persons;
        } else if (TakeValue(arguments, i, QStringLiteral("--log"), value, valueError)) {
            // "--log=" with nothing after it is refused, because an empty logFile is what means no
            // journal.
            if (!valueError.isEmpty())
                fail(valueError);
            else if (value.isEmpty())
                fail(QStringLiteral("--log attend un nom de fichier."));
            else
                options.logFile = value;
        } else if (TakeValue(arguments, i, QStringLiteral("--log-max"), value, valueError)) {
            // The value must convert to a whole number of bytes, so "4M" is refused. "-5" converts
            // but fails the range check. On success the default of 4 MiB is replaced.
            bool ok = false;
            const qint64 bytes = value.toLongLong(&ok);
            if (!valueError.isEmpty())
                fail(valueError);
            else if (!ok || bytes < 1)
                fail(QStringLiteral("--log-max attend une taille en octets, 1 ou plus : « %1 ».").arg(value));
            else
                options.logMaxBytes = bytes;
        } else
            fail(argument.startsWith(u'-') ? QStringLiteral("Option inconnue : %1").arg(argument)
                                           : QStringLiteral("Argument inattendu : %1").arg(argument));
    }
    // Combinations are judged only after the whole line is read, so their order on the line does
    // not matter. The chain reports at most one conflict, and none when a loop error is already
    // kept. --complete with --dry-run is allowed: it lists completions. With --complete, --dry-run
    // and --commit-every together, the --complete branch answers first. --help and --version are
    // not weighed against other options here.
    if (options.dryRun && options.incomplete)
        fail(QStringLiteral("--dry-run et --incomplete ne vont pas ensemble : une liste à la fois."));
    else if (options.complete && options.incomplete)
        fail(QStringLiteral("--complete et --incomplete ne vont pas ensemble : --incomplete liste les "
                            "individus incomplets, --complete les complète (avec --dry-run, il montre ce "
                            "qu'il insérerait)."));
    else if (options.commitEvery > 0 && options.complete)
        fail(QStringLiteral("--commit-every ne s'emploie pas avec --complete : les individus à compléter "
                            "sont peu nombreux, chacun reçoit une seule insertion, validée seule."));
    else if (options.commitEvery > 0 && (options.dryRun || options.incomplete))
        fail(QStringLiteral("--commit-every ne s'emploie que pour le traitement, pas pour une liste."));
    // On failure the fields still hold what was read before and after the faulty argument, so
    // error has to be tested before they are used.
    return options;
}

// Builds the --help text. Every %1 in it becomes programName, since arg fills each occurrence of
// the lowest placeholder. The --log-max default is written out as 4194304, which equals
// DefaultLogMaxBytes (4 * 1024 * 1024), so the two change together. The exit codes, stdout format,
// journal rules and modes it describes come from RunBatch and the job, and must be mirrored here
// when they change.
QString BatchUsage(const QString& programName)
{
    return QStringLiteral("Usage : %1 [--commit-every N] [--log FICHIER [--log-max OCTETS]] [--progress]\n"
                          "        %1 --complete [--dry-run] [--log FICHIER [--log-max OCTETS]]\n"
                          "        %1 --dry-run | --incomplete\n"
                          "        %1 --help | --version\n"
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
                          "      --incomplete\n"
                          "                  liste les individus qui n'ont un porte monnaie que de l'un\n"
                          "                  des deux sous-services (laissés ainsi par une insertion\n"
                          "                  refusée) : le traitement ne les complète jamais, il ne sert\n"
                          "                  que les individus sans aucun porte monnaie (--complete les\n"
                          "                  complète). Un identifiant par ligne, rien n'est modifié.\n"
                          "      --complete  complète ces individus : chacun reçoit le porte monnaie du\n"
                          "                  sous-service qui lui manque, et celui-là seul, pour l'année\n"
                          "                  et le trimestre courants, par la même insertion que le\n"
                          "                  traitement ; chaque insertion refusée donne sa ligne, comme\n"
                          "                  dans le traitement, et les codes de sortie sont les mêmes.\n"
                          "                  Avec --dry-run, liste ce qu'il insérerait, une ligne\n"
                          "                  individu;sous-service par insertion, sans rien insérer. Une\n"
                          "                  validation par insertion : pas de --commit-every.\n"
                          "      --commit-every N\n"
                          "                  mode rapide pour les grandes bases : une transaction par\n"
                          "                  groupe de N individus (1000 conviennent), au lieu d'une\n"
                          "                  validation par insertion (voir plus bas)\n"
                          "      --log FICHIER\n"
                          "                  ajoute au journal FICHIER, horodatées, une ligne de début,\n"
                          "                  une ligne par insertion refusée (la même que sur la sortie\n"
                          "                  standard) et une ligne de fin (les comptes, le code de\n"
                          "                  sortie) ; en HTML si le nom finit par .htm ou .html\n"
                          "      --log-max OCTETS\n"
                          "                  au-delà de cette taille (4194304 par défaut), le journal est\n"
                          "                  archivé à côté de lui (Save_jjmmaa_hhHmm_<nom>) et repart vide\n"
                          "      --progress  affiche la progression même quand l'erreur standard n'est\n"
                          "                  pas un terminal (sur un terminal, elle s'affiche d'elle-même\n"
                          "                  pour les traitements longs)\n"
                          "  -h, --help      affiche cette aide\n"
                          "      --version   affiche la version\n"
                          "\n"
                          "Mode rapide (--commit-every N) : sans lui, chaque insertion est validée seule,\n"
                          "une écriture forcée sur le disque chacune ; sur une grande base cela se compte\n"
                          "en heures. Avec lui, les insertions de N individus sont validées ensemble :\n"
                          "les mêmes portes monnaies (mêmes identifiants), les mêmes lignes d'erreur,\n"
                          "chaque insertion refusée l'est seule et les autres sont gardées. Ce qui change :\n"
                          "les autres programmes de la suite voient les nouveaux portes monnaies groupe\n"
                          "par groupe, non insertion par insertion ; une coupure (arrêt du programme,\n"
                          "perte de la base) annule au plus le groupe en cours, jamais la moitié d'un\n"
                          "individu, et une nouvelle exécution le reprend. La perte de la base arrête le\n"
                          "traitement (code 2).\n"
                          "\n"
                          "Journal (--log) : texte UTF-8, chaque ligne terminée par un saut de ligne\n"
                          "(LF), à lire avec cat, less ou grep ; un journal HTML commence par un en-tête\n"
                          "qui déclare UTF-8. Un journal d'une version antérieure (Windows-1252, CR LF)\n"
                          "est archivé tel quel au premier lancement. S'il ne peut pas être écrit,\n"
                          "l'erreur standard le dit, avec son chemin absolu, et le traitement continue\n"
                          "sans lui ; le code de sortie reste celui du traitement.\n"
                          "\n"
                          "Interruption (Ctrl-C, SIGTERM, SIGHUP) : l'individu en cours est achevé (ses\n"
                          "deux insertions), aucun autre n'est commencé ; le nombre d'individus servis\n"
                          "est écrit sur l'erreur standard, la configuration est réécrite. Une nouvelle\n"
                          "exécution sert les individus restants. Un second signal arrête tout de suite :\n"
                          "l'insertion en cours est annulée, même si elle attend un verrou tenu par un\n"
                          "autre programme ; l'individu qui n'a alors qu'un de ses deux portes monnaies\n"
                          "est nommé sur l'erreur standard ; --incomplete le liste, --complete le complète.\n"
                          "\n"
                          "Un seul traitement à la fois par base (--complete compris) : un second refuse\n"
                          "de démarrer (code 2).\n"
                          "Un traitement qui retrouve la base après une coupure (liaison perdue, serveur\n"
                          "redémarré) et la trouve prise par un autre s'arrête aussitôt (code 2).\n"
                          "\n"
                          "Code de sortie :\n"
                          "  0    toutes les insertions ont réussi\n"
                          "  1    certaines ont échoué (chacune listée sur la sortie standard), même si\n"
                          "       le traitement a ensuite été interrompu, ou un second signal a laissé\n"
                          "       un individu avec un seul porte monnaie\n"
                          "  2    le traitement n'a pas pu se faire, ou s'est arrêté : configuration,\n"
                          "       base introuvable ou prise par un autre traitement, base perdue ou\n"
                          "       validation d'un groupe refusée en mode rapide, option mal employée\n"
                          "  143  interrompu par SIGTERM entre deux individus, sans insertion refusée\n"
                          "  129  de même par SIGHUP\n"
                          "Après Ctrl-C (SIGINT), le programme fait son travail de fin puis se termine\n"
                          "par le signal lui-même : le shell voit 130 et un script qui l'a lancé\n"
                          "s'arrête là.\n")
        .arg(programName);
}
