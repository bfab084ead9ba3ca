#!/usr/bin/env bash
# What the search index adds to `helpdoc build`: builds a source folder (the
# demo help, or N generated German Markdown pages) and takes the processor
# time, as the median of several runs, of a full build, a build with nothing
# changed, and one with nothing changed but the search index removed. The index's share is the
# difference of the last two; `ratio_index` relates it to the full build
# without it.
#   tools/helpdoc/build_bench.sh HELPDOC [SOURCE-FOLDER | PAGES] [RUNS]
set -euo pipefail
helpdoc=$1
what=${2:-1000}
runs=${3:-5}
work=$(mktemp -d)
TIMEFORMAT='%3U %3S'
trap 'rm -rf "$work"' EXIT

# N pages of German sentences in four chapters, with an index naming each.
generate() {
  local pages=$1 source=$2
  mkdir -p "$source/idx"
  awk -v pages="$pages" -v source="$source" 'BEGIN {
    srand(7)
    split("Datenbank Datenbanken Einstellung Einstellungen Sicherung Sicherungen Übersicht Tabelle Tabellen " \
          "Sicherungsordner Datenbankordner Kundennummer Auftrag Aufträge Straße Kennwort Fenster Suchfenster " \
          "Währung Währungen Fehlermeldung Prüfung Schlüssel Benutzerkonto Verzeichnis Größe", nouns, " ")
    split("öffnet speichert prüft löscht sichert zeigt ändert überträgt wählt", verbs, " ")
    split("neue alte große kleine gesicherte geänderte übrige", adjectives, " ")
    split("der die das den dem des eine einer", articles, " ")
    split("in mit für über nach vor aus", prepositions, " ")
    split("Allgemein Neuaufbau Fehler Einstellungen", chapters, " ")
    tree = source "/idx/idx.Tree"
    for (c = 1; c <= 4; ++c) {
      printf "\t%s<>kapitel%d/start\r\n", chapters[c], c > tree
      for (p = c; p <= pages; p += 4) {
        title = nouns[int(rand() * 26) + 1] " " p
        printf "\t\t%s<>kapitel%d/seite%d\r\n", title, c, p > tree
        page = source "/kapitel" c "/seite" p ".md"
        system("mkdir -p " source "/kapitel" c)
        printf "# %s\n\n", title > page
        for (s = 0; s < 12; ++s) {
          sentence = ""
          for (w = 0; w < 3; ++w)
            sentence = sentence articles[int(rand() * 8) + 1] " " adjectives[int(rand() * 7) + 1] " " \
                       nouns[int(rand() * 26) + 1] " " verbs[int(rand() * 9) + 1] " " \
                       prepositions[int(rand() * 7) + 1] " "
          printf "%s%s.\n\n", toupper(substr(sentence, 1, 1)), substr(sentence, 2, length(sentence) - 2) > page
        }
        close(page)
      }
      start = source "/kapitel" c "/start.md"
      printf "# %s\n\nDie Seiten des Kapitels %s.\n", chapters[c], chapters[c] > start
      close(start)
    }
  }'
}

# The median of the processor seconds (user and system) of `runs` runs of
# the command; on a shared machine they vary far less than the wall clock.
median_seconds() {
  local times=()
  for ((i = 0; i < runs; ++i)); do
    [[ -n ${before_each:-} ]] && eval "$before_each"
    { time "$@" >/dev/null 2>&1; } 2>"$work/time"
    times+=("$(awk '{ print $1 + $2 }' "$work/time")")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.4f", v[int((NR + 1) / 2)] }'
}

if [[ -d $what ]]; then
  source=$what
  name=$(basename "$what")
else
  source=$work/quelle
  name="$what pages"
  generate "$what" "$source"
fi
help=$work/hilfe

before_each="rm -rf '$help'"
full=$(median_seconds "$helpdoc" build "$source" "$help")
"$helpdoc" build "$source" "$help" >/dev/null
before_each=""
unchanged=$(median_seconds "$helpdoc" build "$source" "$help")
before_each="rm -f '$help/idx/suchindex.db'"
reindexed=$(median_seconds "$helpdoc" build "$source" "$help")
index_s=$(echo "$reindexed - $unchanged" | bc -l)
without=$(echo "$full - $index_s" | bc -l)
ratio=$(echo "$index_s / $without" | bc -l)
index_kib=$(( $(stat -c %s "$help/idx/suchindex.db") / 1024 ))
printf '%s: full build %.3f s, unchanged %.3f s, unchanged with the index removed %.3f s\n' \
  "$name" "$full" "$unchanged" "$reindexed"
printf 'index %.3f s of the full build; without it %.3f s; index file %d KiB\n' "$index_s" "$without" "$index_kib"
printf 'RESULT full_s=%.4f index_s=%.4f ratio_index=%.3f index_kib=%d\n' "$full" "$index_s" "$ratio" "$index_kib"
