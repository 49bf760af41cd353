#!/usr/bin/env bash
# Tests the Debian package as an administrator would, on this machine, as root:
# builds it (scripts/package.sh, lintian included), installs it with apt-get,
# then, as ordinary users:
#   - a trial in a user's home (VERBANECSV2_ROOT): the installed demonstration
#     set-up and the headless program, with the counts before and after;
#   - the machine-wide installation: two members of the group share its
#     configuration and its database, each with their own user store; one run
#     at a time holds the database; a user outside the group reads nothing;
# checks --version, --help, the manual pages, the desktop entry and the example
# units, purges the package and checks that nothing of it is left. The
# package, the test's users and the group go away even when a check fails.
# Run it under the machine's test lock, like the server tests (test.sh is).
set -euo pipefail
cd "$(dirname "$0")/.."

package=verbanecsv2-portes-monnaies
group=verbanecsv2
demo=/usr/libexec/$package/vcs_demo_setup
drives=/var/lib/verbanecsv2
etc=/etc/verbanecsv2
members=(vcs-pkg-a vcs-pkg-b)
outsider=vcs-pkg-c
version=$(sed -n 's/^project(VerbaneCSv2Wallets VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
passed=0

step() { printf '\n== %s\n' "$*"; }
ok() { passed=$((passed + 1)); echo "ok: $*"; }
fail() {
  echo "package-test: ÉCHEC : $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; }
mode() { stat -c '%a %U:%G' "$1"; }

# A real installation is never touched: the test needs a machine without one.
if installed || [ -e "$drives" ] || [ -e "$etc" ]; then
  fail "$package, $drives ou $etc est déjà là ; le test ne touche pas une vraie installation"
fi
for u in "${members[@]}" "$outsider"; do
  ! id -u "$u" >/dev/null 2>&1 || fail "l'utilisateur $u existe déjà"
done
group_was_there=0
getent group "$group" >/dev/null && group_was_there=1

holder=
work=$(mktemp -d /tmp/vcs-package-test.XXXXXX)
chmod 0755 "$work"
cleanup() {
  local status=$?
  set +e
  exec 7>&- 2>/dev/null
  [ -n "${holder:-}" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  if installed; then apt-get -o DPkg::Lock::Timeout=900 purge -y -q "$package" >/dev/null 2>&1; fi
  for u in "${members[@]}" "$outsider"; do
    id -u "$u" >/dev/null 2>&1 && userdel -r "$u" >/dev/null 2>&1
  done
  rm -rf "$drives" "$etc" "$work"
  [ "$group_was_there" = 1 ] || groupdel "$group" >/dev/null 2>&1
  exit "$status"
}
trap cleanup EXIT

# A user's own command, in the clean environment of a login: the programs
# choose the engine's lock folder of the user's own themselves.
home_of() { getent passwd "$1" | cut -d: -f6; }
as_user() {
  local u=$1
  shift
  runuser -u "$u" -- env -i HOME="$(home_of "$u")" USER="$u" LOGNAME="$u" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
# Root as an administrator at the console, with a home of the test's own (its
# user store stays out of root's real one).
as_admin() {
  mkdir -p "$work/root-home"
  env -i HOME="$work/root-home" PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

started=$(date +%s)
step "Construction du paquet"
bash scripts/package.sh
deb=$(ls build-deb/"${package}_${version}"_*.deb)
built=$(date +%s)

step "Installation avec apt-get"
apt-get -o DPkg::Lock::Timeout=900 install -y -q "./$deb"
installed || fail "le paquet n'est pas installé"
dpkg -L "$package" >"$work/files"
ok "installé : $(grep -c . "$work/files") chemins"

step "Programmes, pages de manuel, entrée de menu, exemples"
for program in CreationPortesMonnaies CreationPortesMonnaiesBatch; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program n'est pas dans /usr/bin"
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)" = "$program $version" ] ||
    fail "$program --version"
  page=$(man -w "$program") || fail "man -w $program"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings "$program" 2>&1 >"$work/$program.txt")
  [ -z "$warnings" ] || fail "la page de $program a des avertissements : $warnings"
  grep -q "CODE DE SORTIE" "$work/$program.txt" || fail "la page de $program ne se lit pas"
  ok "$program $version, page $page"
done
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM CreationPortesMonnaies --help)
grep -q "Création des portes monnaies resto" <<<"$help" || fail "CreationPortesMonnaies --help"
ok "CreationPortesMonnaies --help sans affichage"
desktop=/usr/share/applications/$package.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
for size in scalable 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
  ls /usr/share/icons/hicolor/$size/apps/$package.* >/dev/null || fail "pas d'icône $size"
done
ok "entrée de menu valide, icône SVG et PNG"
examples=/usr/share/doc/$package/examples
if command -v systemd-analyze >/dev/null; then
  mkdir -m 0700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user \
    "$examples/$package.service" "$examples/$package.timer" || fail "systemd-analyze verify"
  ok "service et minuteur d'exemple valides"
else
  ls "$examples/$package.service" "$examples/$package.timer" >/dev/null || fail "pas d'exemples systemd"
  echo "(systemd-analyze absent : exemples présents, non vérifiés)"
fi

step "Dossiers communs et groupe"
getent group "$group" >/dev/null || fail "pas de groupe $group"
[ "$(mode "$etc")" = "2750 root:$group" ] || fail "$etc : $(mode "$etc")"
[ "$(mode "$etc/system.reg")" = "640 root:$group" ] || fail "$etc/system.reg : $(mode "$etc/system.reg")"
for dir in "$drives" "$drives/drive_c"; do
  [ "$(mode "$dir")" = "2770 root:$group" ] || fail "$dir : $(mode "$dir")"
done
ok "$etc 2750, system.reg 0640, $drives 2770, groupe $group"

for u in "${members[@]}"; do useradd -m -G "$group" -s /bin/bash "$u"; done
useradd -m -s /bin/bash "$outsider"

step "Essai d'un utilisateur dans son dossier (VERBANECSV2_ROOT)"
essai="$(home_of vcs-pkg-a)/essai"
trial=(env VERBANECSV2_ROOT="$essai")
as_user vcs-pkg-a "${trial[@]}" "$demo"
before=$(as_user vcs-pkg-a "${trial[@]}" "$demo" --summary)
echo "Avant : $before"
as_user vcs-pkg-a "${trial[@]}" CreationPortesMonnaiesBatch >"$work/trial.out" || fail "le traitement de l'essai"
after=$(as_user vcs-pkg-a "${trial[@]}" "$demo" --summary)
echo "Après : $after"
[ "$(tail -n 1 "$work/trial.out")" = "Traitement terminé" ] || fail "pas de « Traitement terminé »"
[[ "$before" =~ ^300\ individus,\ ([0-9]+)\ portes\ monnaies,\ ([0-9]+)\ individus\ sans ]] || fail "$before"
wallets=${BASH_REMATCH[1]} without=${BASH_REMATCH[2]}
[ "$without" -gt 0 ] || fail "la démonstration n'a personne à servir"
[ "$after" = "300 individus, $((wallets + 2 * without)) portes monnaies, 0 individus sans porte monnaie" ] ||
  fail "$after"
[ "$(mode "$essai")" = "700 vcs-pkg-a:vcs-pkg-a" ] || fail "essai : $(mode "$essai")"
[ "$(stat -c %a "$essai/system.reg")" = 600 ] || fail "le system.reg de l'essai n'est pas privé"
[ -z "$(ls -A "$drives/drive_c")" ] || fail "l'essai a écrit dans $drives"
ok "essai : $without individus servis, $((2 * without)) portes monnaies créés"

step "La commande du service d'exemple, dans l'essai"
# As the user's systemd instance runs it: %L is the user's folder of logs,
# which LogsDirectory= makes private.
command=$(sed -n 's/^ExecStart=//p' "$examples/$package.service")
[[ "$command" == *"--commit-every 1000"* && "$command" == *"--log %L/"* ]] || fail "ExecStart=$command"
logs="$(home_of vcs-pkg-a)/logs"
as_user vcs-pkg-a mkdir -p -m 0700 "$logs/verbanecsv2"
# shellcheck disable=SC2086 # the unit's command line, split on blanks as systemd does
as_user vcs-pkg-a "${trial[@]}" ${command//%L/$logs} >"$work/unit.out" || fail "la commande du service : $command"
[ "$(tail -n 1 "$work/unit.out")" = "Traitement terminé" ] || fail "le service : pas de « Traitement terminé »"
grep -q "code de sortie 0" "$logs/verbanecsv2/portes-monnaies.log" || fail "le journal du service n'a pas sa fin"
ok "le service d'exemple : mode rapide, journal $logs/verbanecsv2/portes-monnaies.log"

step "Installation commune préparée par l'administrateur"
# A program run by root before anything is installed writes the install
# folder into root's registry; the set-up prepares the demonstration all the
# same, the folder holding nothing.
status=0
as_admin CreationPortesMonnaiesBatch >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "un lancement sans installation : code $status"
grep -q '"InstallPath"' "$work/root-home/.local/share/VerbaneCSv2/user.reg" ||
  fail "le registre de root ne nomme pas le dossier d'installation"
ini=$drives/drive_c/VerbaneCSv2/VerbaneCSv2.ini
database=$drives/drive_c/VerbaneCSv2/database/data.gdb
prepared=$(as_admin "$demo")
echo "$prepared"
[ "$prepared" = "Installation de démonstration préparée : $ini et $database" ] || fail "$prepared"
grep -q '"DefaultPassword"=' "$etc/system.reg" || fail "pas de paramètres d'installation dans $etc/system.reg"
[ "$(mode "$etc/system.reg")" = "640 root:$group" ] || fail "$etc/system.reg : $(mode "$etc/system.reg")"
for file in "$ini" "$database"; do
  [ "$(stat -c '%a %G' "$file")" = "660 $group" ] || fail "$file : $(mode "$file")"
done
for dir in "$drives/drive_c/VerbaneCSv2" "$drives/drive_c/VerbaneCSv2/database"; do
  [ "$(stat -c '%a %G' "$dir")" = "2770 $group" ] || fail "$dir : $(mode "$dir")"
done
shared_before=$(as_admin "$demo" --summary)
echo "Avant : $shared_before"
ok "configuration, base et paramètres d'installation du groupe"

step "Deux membres du groupe sur la même installation"
# Each member's session with its own umask: a user's own folders follow it.
declare -A umask_of=([vcs-pkg-a]=022 [vcs-pkg-b]=077)
run_as_member() {
  local u=$1
  shift
  as_user "$u" sh -c 'umask "$0" && exec "$@"' "${umask_of[$u]}" "$@"
}
run_as_member vcs-pkg-a CreationPortesMonnaiesBatch >"$work/a.out" || fail "le traitement de vcs-pkg-a"
[ "$(tail -n 1 "$work/a.out")" = "Traitement terminé" ] || fail "vcs-pkg-a : pas de « Traitement terminé »"
[ "$(stat -c '%U %a %G' "$ini")" = "vcs-pkg-a 660 $group" ] ||
  fail "la configuration n'a pas été réécrite par vcs-pkg-a pour le groupe : $(mode "$ini")"
grep -q '^DBConnect=' "$ini" || fail "la configuration n'a pas reçu ses clés"
after_a=$(as_admin "$demo" --summary)
echo "Après vcs-pkg-a : $after_a"
[[ "$after_a" == *", 0 individus sans porte monnaie" ]] || fail "$after_a"

# Three new persons for the second member.
cat >"$work/persons.sql" <<'SQL'
insert into INDIVIDU (id, nom, prenom) values (1001, 'NOUVEAU', 'Elodie');
insert into INDIVIDU (id, nom, prenom) values (1002, 'NOUVEAU', 'Noel');
insert into INDIVIDU (id, nom, prenom) values (1003, 'NOUVEAU', 'Zoe');
commit;
SQL
as_admin isql-fb -q -user SYSDBA -i "$work/persons.sql" "$database"

# While one run holds the database, another fails cleanly and changes nothing.
mkfifo "$work/hold"
chmod 0644 "$work/hold"
# isql-fb is no program of ours: it is given the lock folder the programs
# choose for that user.
as_user vcs-pkg-a env FIREBIRD_LOCK="/tmp/firebird-$(id -u vcs-pkg-a)" isql-fb -q -user RESTO "$database" \
  <"$work/hold" >"$work/hold.out" 2>&1 &
holder=$!
exec 7>"$work/hold"
echo "select count(*) from INDIVIDU;" >&7
for _ in $(seq 1 100); do grep -Eq '^[[:space:]]*303[[:space:]]*$' "$work/hold.out" && break; sleep 0.1; done
grep -Eq '^[[:space:]]*303[[:space:]]*$' "$work/hold.out" || fail "isql-fb n'a pas ouvert la base : $(cat "$work/hold.out")"
status=0
run_as_member vcs-pkg-b CreationPortesMonnaiesBatch >"$work/b-held.out" 2>"$work/b-held.err" || status=$?
exec 7>&-
wait "$holder" || true
holder=
[ "$status" = 2 ] || fail "un lancement pendant qu'un autre tient la base : code $status"
echo "vcs-pkg-b pendant que vcs-pkg-a tient la base : code 2 ; $(head -n 2 "$work/b-held.err" | tr '\n' ' ')"
ok "une base tenue : code 2, rien d'inséré"

run_as_member vcs-pkg-b CreationPortesMonnaiesBatch >"$work/b.out" || fail "le traitement de vcs-pkg-b"
[ "$(tail -n 1 "$work/b.out")" = "Traitement terminé" ] || fail "vcs-pkg-b : pas de « Traitement terminé »"
after_b=$(as_admin "$demo" --summary)
echo "Après vcs-pkg-b : $after_b"
[[ "$after_a" =~ ^300\ individus,\ ([0-9]+)\ portes ]] || fail "$after_a"
[ "$after_b" = "303 individus, $((BASH_REMATCH[1] + 6)) portes monnaies, 0 individus sans porte monnaie" ] ||
  fail "$after_b"
ok "vcs-pkg-b a servi les 3 nouveaux individus sur la même base"

for u in "${members[@]}"; do
  store=$(home_of "$u")/.local/share/VerbaneCSv2/user.reg
  [ "$(mode "$store")" = "600 $u:$u" ] || fail "$store : $(mode "$store")"
  [ "$(stat -c %a "$(dirname "$store")")" = 700 ] || fail "$(dirname "$store") n'est pas privé"
  grep -q '"InstallPath"="C:\\\\VerbaneCSv2"' "$store" || fail "$store : pas d'InstallPath"
done
ok "chaque membre a sa base de registre (0600)"
for u in "${members[@]}"; do
  expected=$(printf '%o' $((0777 & ~8#${umask_of[$u]})))
  for dir in .local .local/share; do
    [ "$(stat -c %a "$(home_of "$u")/$dir")" = "$expected" ] ||
      fail "$u : ~/$dir en $(stat -c %a "$(home_of "$u")/$dir") sous le umask ${umask_of[$u]}"
  done
done
ok "~/.local et ~/.local/share suivent le umask de chaque membre (022 : 755, 077 : 700)"
[ "$(stat -c '%a %G' "$ini")" = "660 $group" ] || fail "$ini après les réécritures : $(mode "$ini")"
[ "$(stat -c '%a %G' "$database")" = "660 $group" ] || fail "$database : $(mode "$database")"
others=$(find "$drives" "$etc" -perm /o=rwx)
[ -z "$others" ] || fail "lisibles par les autres : $others"
ok "la configuration réécrite reste au groupe (0660) ; rien n'est ouvert aux autres"

step "Un lien posé par un membre dans le dossier commun"
# vcs-pkg-b puts, in place of the shared configuration, a link to a file of
# vcs-pkg-a's own: neither vcs-pkg-a's run nor root's writes through it.
bashrc=$(home_of vcs-pkg-a)/.bashrc
cp -p "$bashrc" "$work/bashrc.avant"
as_user vcs-pkg-b sh -c 'mv "$1" "$1.avant" && ln -s "$2" "$1"' sh "$ini" "$bashrc"
for runner in vcs-pkg-a root; do
  status=0
  if [ "$runner" = root ]; then
    as_admin CreationPortesMonnaiesBatch >/dev/null 2>"$work/planted.err" || status=$?
  else
    run_as_member "$runner" CreationPortesMonnaiesBatch >/dev/null 2>"$work/planted.err" || status=$?
  fi
  [ "$status" = 2 ] || fail "$runner sur une configuration remplacée par un lien : code $status"
  grep -q "lien symbolique" "$work/planted.err" || fail "$runner ne dit pas pourquoi : $(cat "$work/planted.err")"
  cmp -s "$bashrc" "$work/bashrc.avant" || fail "le lancement de $runner a écrit dans $bashrc"
done
echo "$(head -n 1 "$work/planted.err")"
as_user vcs-pkg-b sh -c 'rm "$1" && mv "$1.avant" "$1"' sh "$ini"
ok "une configuration remplacée par un lien : refusée par un membre et par root, $bashrc intact"

step "Un utilisateur hors du groupe"
! as_user "$outsider" cat "$etc/system.reg" >/dev/null 2>&1 || fail "$outsider lit $etc/system.reg"
! as_user "$outsider" cat "$ini" >/dev/null 2>&1 || fail "$outsider lit $ini"
status=0
as_user "$outsider" CreationPortesMonnaiesBatch >/dev/null 2>"$work/outsider.err" || status=$?
[ "$status" = 2 ] || fail "$outsider : code $status"
cat "$work/outsider.err"
grep -q "($ini) ne peut pas être lu" "$work/outsider.err" || fail "$outsider ne lit pas pourquoi"
grep -q "« adduser $outsider $group »" "$work/outsider.err" || fail "$outsider ne lit pas quel groupe rejoindre"
! grep -Eqi "localhost|unable|network|n'existe pas" "$work/outsider.err" || fail "$outsider lit une autre cause"
[ "$(as_admin "$demo" --summary)" = "$after_b" ] || fail "$outsider a changé la base"
ok "$outsider ne lit ni les mots de passe ni la configuration ; son lancement finit en code 2 et dit pourquoi"

step "Purge"
apt-get -o DPkg::Lock::Timeout=900 purge -y -q "$package" 2>&1 | tee "$work/purge.out"
state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "dpkg garde le paquet : $state"
# Every file of the list, and the folders that were the package's alone.
left=()
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    case "$path" in */"$package" | */"$package"/*) left+=("$path") ;; esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$work/files"
[ ${#left[@]} = 0 ] || fail "restés après la purge : ${left[*]}"
[ ! -e "$etc" ] || fail "$etc est resté"
# The suite's data stays until the administrator removes it: only that.
kept=$(cd "$drives" && find . -type f | sort | tr '\n' ' ')
[ "$kept" = "./drive_c/VerbaneCSv2/VerbaneCSv2.ini ./drive_c/VerbaneCSv2/database/data.gdb " ] ||
  fail "gardé dans $drives : $kept"
grep -q "garde les données de la suite" "$work/purge.out" || fail "la purge ne dit pas ce qu'elle garde"
getent group "$group" >/dev/null || fail "la purge a supprimé le groupe $group"
grep -q "le groupe $group est gardé" "$work/purge.out" || fail "la purge ne dit pas qu'elle garde le groupe"
rm -rf "$drives"
ok "purgé : aucun fichier du paquet ne reste ; les données de la suite et le groupe restaient, signalés"

finished=$(date +%s)
echo
echo "Paquet : construit en $((built - started)) s, essayé en $((finished - built)) s"
echo "package: $passed passed, 0 failed"
