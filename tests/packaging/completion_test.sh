#!/usr/bin/env bash
# Asks each command's bash completion what it offers at a cursor position and
# compares that with what the command accepts there.
#   completion_test.sh COMPLETION-FOLDER
set -uo pipefail
folder=$(cd "$1" && pwd) || exit 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/daten/Kunden" "$work/hilfe"
touch "$work/daten/KUNDEN.ADT" "$work/daten/lager.adt" "$work/daten/KUNDEN.ADM" "$work/kunden.csv" \
      "$work/notiz.txt" "$work/seite.md" "$work/thema.rvf"
cd "$work" || exit 1
# compopt only works while bash itself completes; here the functions are called directly.
compopt() { :; }
for file in "$folder"/*; do
    source "$file"
done

failures=0
# expect COMMAND-LINE WANTED [UNWANTED]: the words offered for the last word
# of the line (an empty last word when the line ends with a blank) include
# every word of WANTED and none of UNWANTED.
expect()
{
    local line=$1 wanted=$2 unwanted=${3:-}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+) .*/\1/')"
    local offered=" ${COMPREPLY[*]} " word
    for word in $wanted; do
        if [[ $offered != *" $word "* ]]; then
            echo "FAIL: '$line' does not offer $word; offers:$offered"
            failures=$((failures + 1))
        fi
    done
    for word in $unwanted; do
        if [[ $offered == *" $word "* ]]; then
            echo "FAIL: '$line' offers $word; offers:$offered"
            failures=$((failures + 1))
        fi
    done
}

expect "adt " "create info import export delete verify index fts seek search" "--force"
expect "adt ve" "verify" "create"
expect "adt verify daten/" "daten/KUNDEN.ADT daten/lager.adt daten/Kunden" "daten/KUNDEN.ADM"
expect "adt import daten/KUNDEN.ADT " "kunden.csv notiz.txt daten" "seite.md"
expect "adt import t in.csv --encoding " "utf-8 cp1252"
expect "adt export t --o" "--output --order" "--encoding"
expect "adt create t --" "--force" "--deleted"
expect "adt index t TAG X --" "--unique --descending --for --while --page-size --file"
expect "adt fts t TAG F --" "--min --max --noise --drop --conditional-drop --delimiters --options --page-size"
expect "dbmend " "Pelsaro --rebuild --expert --yes --help --version"
expect "dbmend --rebuild " "daten hilfe" "kunden.csv"
expect "dbmend Pelsaro --" "--rebuild --expert --yes" "--help"
expect "helpdoc " "import export info check build search"
expect "helpdoc import " "seite.md daten" "thema.rvf kunden.csv"
expect "helpdoc info " "thema.rvf" "seite.md"
expect "helpdoc build quelle ziel --" "--force --links"
expect "helpdoc check " "daten hilfe" "thema.rvf"
expect "helpview --" "--activate --topic --help --version"
expect "helpview " "daten hilfe" "thema.rvf"

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "all completions as expected"
