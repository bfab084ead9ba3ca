#!/usr/bin/env bash
# helpdoc build with large input: a folder of many generated pages and one
# very large HTML page. Measures the wall-clock seconds and the peak resident
# memory of full builds, and the same page folder built on one core
# (`taskset -c 0`, so the tool sees one processor) for `ratio_vs_one_job`.
#   bench/helpdoc_build_bench.sh HELPDOC [SCALE] [RUNS]
# SCALE 1 is 1,000 pages of about 1 KB and one HTML page of 5 MB; SCALE 10 is
# 10,000 pages and 50 MB. Times are the median of RUNS runs (default 3).
set -euo pipefail
helpdoc=$1
scale=${2:-1}
runs=${3:-3}
pages=$((1000 * scale))
big_mb=$((5 * scale))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# N Markdown pages of German sentences in four chapters, with an index naming each.
generate_pages() {
  local count=$1 source=$2
  mkdir -p "$source/idx"
  for c in 1 2 3 4; do mkdir -p "$source/kapitel$c"; done
  awk -v pages="$count" -v source="$source" 'BEGIN {
    srand(7)
    split("Datenbank Einstellung Sicherung Übersicht Tabelle Sicherungsordner Kundennummer Auftrag Straße " \
          "Kennwort Fenster Währung Fehlermeldung Prüfung Schlüssel Verzeichnis", nouns, " ")
    split("öffnet speichert prüft löscht sichert zeigt ändert", verbs, " ")
    split("neue alte große kleine gesicherte geänderte", adjectives, " ")
    split("der die das den dem eine", articles, " ")
    tree = source "/idx/idx.Tree"
    for (c = 1; c <= 4; ++c) {
      printf "\tKapitel %d<>kapitel%d/start\r\n", c, c > tree
      for (p = c; p <= pages; p += 4) {
        title = nouns[int(rand() * 16) + 1] " " p
        printf "\t\t%s<>kapitel%d/seite%d\r\n", title, c, p > tree
        page = source "/kapitel" c "/seite" p ".md"
        printf "# %s\n\n", title > page
        for (s = 0; s < 10; ++s) {
          sentence = ""
          for (w = 0; w < 3; ++w)
            sentence = sentence articles[int(rand() * 6) + 1] " " adjectives[int(rand() * 6) + 1] " **" \
                       nouns[int(rand() * 16) + 1] "** " verbs[int(rand() * 7) + 1] " "
          printf "%s.\n\n", sentence > page
        }
        close(page)
      }
      start = source "/kapitel" c "/start.md"
      printf "# Kapitel %d\n\nDie Seiten des Kapitels.\n", c > start
      close(start)
    }
  }'
}

# One HTML page of about `mb` MB: sections with a heading, paragraphs of
# sentences with a bold and an italic word now and then, a list, and every
# tenth section a small table.
generate_big_page() {
  local mb=$1 source=$2
  mkdir -p "$source/idx"
  printf '\tGroß<>gross\r\n' >"$source/idx/idx.Tree"
  awk -v bytes=$((mb * 1000000)) 'BEGIN {
    srand(11)
    split("Datenbank Einstellung Sicherung Übersicht Tabelle Kundennummer Auftrag Straße Kennwort Fenster", nouns, " ")
    printf "<html><head><title>Groß</title></head><body>\n"
    written = 60
    for (s = 1; written < bytes; ++s) {
      line = sprintf("<h2>Abschnitt %d</h2>\n", s)
      for (p = 0; p < 3; ++p) {
        line = line "<p>"
        for (w = 0; w < 12; ++w)
          line = line (w % 4 == 0 ? "Die <b>" nouns[int(rand() * 10) + 1] "</b>" : "Die " nouns[int(rand() * 10) + 1]) \
                 (w % 6 == 1 ? " wird <i>geprüft</i> und gespeichert. " : " wird geprüft und gespeichert. ")
        line = line "</p>\n"
      }
      line = line "<ul><li>Erstens</li><li>Zweitens</li><li>Drittens</li></ul>\n"
      if (s % 10 == 0)
        line = line "<table><tr><td>Datei</td><td>Zweck</td></tr><tr><td>a.adt</td><td>Daten</td></tr></table>\n"
      printf "%s", line
      written += length(line)
    }
    printf "</body></html>\n"
  }' >"$source/gross.html"
}

# Runs a build into a fresh folder `runs` times; prints "seconds peak_kib" of the median run.
median_build() {
  local source=$1
  shift
  local results=()
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$work/hilfe"
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" "$helpdoc" build "$source" "$work/hilfe" >/dev/null 2>"$work/err" || {
      cat "$work/err" >&2
      exit 1
    }
    results+=("$(cat "$work/time")")
  done
  printf '%s\n' "${results[@]}" | sort -n | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'
}

generate_pages "$pages" "$work/seiten"
generate_big_page "$big_mb" "$work/gross"
big_bytes=$(stat -c %s "$work/gross/gross.html")

read -r all_s all_kib < <(median_build "$work/seiten")
read -r one_s one_kib < <(median_build "$work/seiten" taskset -c 0)
read -r big_s big_kib < <(median_build "$work/gross")

ratio=$(echo "$all_s / $one_s" | bc -l)
big_ratio=$(echo "$big_kib * 1024 / $big_bytes" | bc -l)
printf '%d pages: %.2f s on all cores, %.2f s on one, peak %.1f MiB (%.1f MiB on one)\n' \
  "$pages" "$all_s" "$one_s" "$(echo "$all_kib / 1024" | bc -l)" "$(echo "$one_kib / 1024" | bc -l)"
printf 'one page of %.1f MB: %.2f s, peak %.1f MiB (%.2f x the page)\n' \
  "$(echo "$big_bytes / 1000000" | bc -l)" "$big_s" "$(echo "$big_kib / 1024" | bc -l)" "$big_ratio"
printf 'RESULT pages=%d pages_s=%.3f one_job_s=%.3f ratio_vs_one_job=%.2f peak_mib=%.1f big_mb=%.1f big_s=%.3f big_peak_mib=%.1f big_peak_vs_size=%.2f\n' \
  "$pages" "$all_s" "$one_s" "$ratio" "$(echo "$all_kib / 1024" | bc -l)" "$(echo "$big_bytes / 1000000" | bc -l)" \
  "$big_s" "$(echo "$big_kib / 1024" | bc -l)" "$big_ratio"
