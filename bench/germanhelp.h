/*
 * Builds pseudo-random German help topics out of small word tables. GenerateTopics owns one
 * Generator, first draws a stock of 40 chapter titles from it, and then for each topic sets a new
 * subject before drawing title, place and text. Words become nouns and compounds, these become
 * sentences, and sentences are strung together until a wanted word count is reached. All draws
 * come from one random engine, so an added draw, a changed call order or a longer word table
 * alters the topics that follow, and with them the benchmark's data.
 */
#pragma once

// German help topics for the search benchmarks (fixed seed): a title of one or
// two words, a place of one or two chapter titles, and sentences of articles,
// adjectives, prepositions, inflected verbs and nouns in singular and plural,
// a fifth of them compounds; each topic is about four nouns that make up most
// of its nouns.

#include "helpview/search/searchindex.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace bench {

using helpsearch::Topic;

// noun() draws from both columns, while newSubject takes the first one, so a topic's plain
// subjects stay in the singular.
inline const char *kNouns[][2] = {
    {"Datenbank", "Datenbanken"}, {"Tabelle", "Tabellen"}, {"Ordner", "Ordnern"},
    {"Sicherung", "Sicherungen"}, {"Einstellung", "Einstellungen"}, {"Übersicht", "Übersichten"},
    {"Straße", "Straßen"}, {"Größe", "Größen"}, {"Benutzer", "Benutzern"}, {"Drucker", "Druckern"},
    {"Schlüssel", "Schlüssel"}, {"Feld", "Felder"}, {"Bericht", "Berichte"}, {"Rechnung", "Rechnungen"},
    {"Kunde", "Kunden"}, {"Lieferant", "Lieferanten"}, {"Artikel", "Artikeln"}, {"Auftrag", "Aufträge"},
    {"Zahlung", "Zahlungen"}, {"Mahnung", "Mahnungen"}, {"Buchung", "Buchungen"}, {"Konto", "Konten"},
    {"Vorlage", "Vorlagen"}, {"Fenster", "Fenstern"}, {"Schaltfläche", "Schaltflächen"},
    {"Eintrag", "Einträge"}, {"Verzeichnis", "Verzeichnisse"}, {"Anmeldung", "Anmeldungen"},
    {"Kennwort", "Kennwörter"}, {"Gerät", "Geräte"}, {"Prüfung", "Prüfungen"}, {"Änderung", "Änderungen"},
    {"Währung", "Währungen"}, {"Gebühr", "Gebühren"}, {"Datei", "Dateien"}, {"Liste", "Listen"},
    {"Spalte", "Spalten"}, {"Zeile", "Zeilen"}, {"Maßeinheit", "Maßeinheiten"}, {"Lager", "Lägern"},
    {"Filter", "Filtern"}, {"Sortierung", "Sortierungen"}, {"Abfrage", "Abfragen"}, {"Formular", "Formulare"},
    {"Ansicht", "Ansichten"}, {"Meldung", "Meldungen"}, {"Fehler", "Fehlern"}, {"Hinweis", "Hinweise"},
    {"Vorgang", "Vorgänge"}, {"Beleg", "Belege"}, {"Adresse", "Adressen"}, {"Bankverbindung", "Bankverbindungen"},
    {"Steuersatz", "Steuersätze"}, {"Rabatt", "Rabatte"}, {"Preis", "Preise"}, {"Menge", "Mengen"},
    {"Termin", "Termine"}, {"Aufgabe", "Aufgaben"}, {"Notiz", "Notizen"}, {"Anhang", "Anhänge"},
    {"Export", "Exporte"}, {"Import", "Importe"}, {"Schnittstelle", "Schnittstellen"}, {"Zugriff", "Zugriffe"},
    {"Berechtigung", "Berechtigungen"}, {"Gruppe", "Gruppen"}, {"Mandant", "Mandanten"}, {"Jahr", "Jahre"},
    {"Monat", "Monate"}, {"Zeitraum", "Zeiträume"}, {"Auswertung", "Auswertungen"}, {"Diagramm", "Diagramme"},
};
// These carry their linking letters and the capital, and kHeads is in lower case, so that
// compound() can join the two without a separator: "Sicherungs" and "ordner" give
// "Sicherungsordner".
inline const char *kModifiers[] = {"Datenbank", "Sicherungs", "Kunden", "Rechnungs", "Benutzer", "Drucker",
                            "Artikel", "Zahlungs", "Buchungs", "Konto", "Steuer", "Währungs", "Lager",
                            "Liefer", "Tabellen", "Such", "Größen", "Straßen", "Übersichts", "Prüf"};
inline const char *kHeads[] = {"ordner", "nummer", "liste", "datei", "fenster", "einstellungen", "übersicht",
                        "bericht", "feld", "name", "art", "kennwort", "vorlage", "eintrag", "schlüssel",
                        "verzeichnis", "größe", "prüfung", "änderung", "gebühr"};
// The columns are infinitive, third person and participle. title() uses the first; sentence() uses
// the second in active clauses and the third after "wird".
inline const char *kVerbs[][3] = {
    {"öffnen", "öffnet", "geöffnet"}, {"speichern", "speichert", "gespeichert"},
    {"löschen", "löscht", "gelöscht"}, {"ändern", "ändert", "geändert"}, {"drucken", "druckt", "gedruckt"},
    {"prüfen", "prüft", "geprüft"}, {"sichern", "sichert", "gesichert"}, {"wählen", "wählt", "gewählt"},
    {"anlegen", "legt", "angelegt"}, {"einrichten", "richtet", "eingerichtet"},
    {"schließen", "schließt", "geschlossen"}, {"übernehmen", "übernimmt", "übernommen"},
};
inline const char *kAdjectives[] = {"neue", "neuen", "große", "großen", "gesperrte", "aktuelle", "frühere",
                             "ungültige", "leere", "gemeinsamen", "gewünschte", "zuständigen", "übrigen"};
// A sentence starts with one of these, and its capital is made by changing a single byte. An entry
// must therefore begin with an ASCII letter, not with an umlaut of two UTF-8 bytes.
inline const char *kArticles[] = {"der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "jede", "alle"};
inline const char *kPrepositions[] = {"im", "in", "auf", "mit", "für", "von", "nach", "über", "aus", "unter"};
inline const char *kLinks[] = {"und", "oder", "danach", "dabei", "außerdem", "anschließend", "zuvor"};

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    // A topic is about a few things: most of its nouns are these.
    void newSubject()
    {
        // The old subject has to go first, or topics would pile up each other's nouns. Four draws
        // follow, one in three of them a compound on average; the same noun may come up twice.
        subject_.clear();
        for (int i = 0; i < 4; ++i)
            subject_.push_back(next(3) == 0 ? compound() : std::string(kNouns[next(std::size(kNouns))][0]));
    }

    // The array is taken by reference so that its length is deduced and the index stays in range.
    // The tables with several columns do not fit this signature and are indexed directly.
    template <std::size_t N>
    const char *pick(const char *const (&list)[N]) { return list[next(N)]; }

    std::string noun()
    {
        // With a subject set, 60 % of the nouns come from it, 8 % are fresh compounds and 32 %
        // come from the table. Without one, the first test draws nothing and the split is 20 % to
        // 80 %.
        if (!subject_.empty() && next(10) < 6)
            return subject_[next(subject_.size())];
        if (next(5) == 0)
            return compound();
        return kNouns[next(std::size(kNouns))][next(2)];
    }

    std::string compound()
    {
        // Drawn in a statement of its own, which fixes the order of the two draws: operands of +
        // may be evaluated in either order.
        std::string head = pick(kHeads);
        return std::string(pick(kModifiers)) + head;
    }

    std::string sentence()
    {
        std::string s = pick(kArticles);
        if (next(3) == 0)
            s += std::string(" ") + pick(kAdjectives);
        s += ' ' + noun();
        // One verb serves the whole sentence: "Der Kunde wird im Ordner gespeichert, und die Liste
        // speichert" takes two forms from the same row.
        const auto &verb = kVerbs[next(std::size(kVerbs))];
        if (next(2) == 0)
            s += std::string(" wird ") + pick(kPrepositions) + ' ' + pick(kArticles) + ' ' + noun() + ' ' + verb[2];
        else
            s += std::string(" ") + verb[1] + ' ' + pick(kArticles) + ' ' + noun();
        if (next(3) == 0)
            s += std::string(", ") + pick(kLinks) + ' ' + pick(kArticles) + ' ' + noun() + ' ' + verb[1];
        s += '.';
        // The cast matters because toupper is undefined for negative char values.
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        return s;
    }

    std::string title()
    {
        std::string t = noun();
        if (next(2) == 0)
            t += std::string(" ") + kVerbs[next(std::size(kVerbs))][0];
        return t;
    }

    // Whole sentences are added until the count is reached, so the text may run over: at 55 of 60
    // words, a sentence of 8 ends it at 63. Words are counted as spaces plus one, before the
    // separator is appended. A count of 0 gives an empty text.
    std::string text(int words)
    {
        std::string t;
        int count = 0;
        while (count < words) {
            std::string s = sentence();
            count += int(std::count(s.begin(), s.end(), ' ')) + 1;
            t += s;
            t += next(6) == 0 ? "\n\n" : " ";
        }
        return t;
    }

    // Returns 0 to n - 1; n must not be 0. The plain remainder is used instead of a standard
    // distribution, whose results may differ between libraries.
    std::size_t next(std::size_t n) { return std::size_t(random_() % n); }

private:
    std::mt19937 random_;
    std::vector<std::string> subject_;
};

inline std::vector<Topic> GenerateTopics(int count)
{
    Generator gen(20261218);
    std::vector<Topic> topics;
    topics.reserve(std::size_t(count));
    // Drawn before the first newSubject(), so these titles take their nouns from the whole table
    // instead of one topic's subject.
    QStringList chapters;
    for (int i = 0; i < 40; ++i)
        chapters.append(QString::fromStdString(gen.title()));
    for (int i = 0; i < count; ++i) {
        Topic topic;
        gen.newSubject();
        topic.id = QStringLiteral("thema/%1").arg(i);
        topic.title = QString::fromStdString(gen.title());
        // The first place comes from the shared stock, so many topics fall under the same chapter;
        // the second, given to about half of them, is drawn afresh.
        topic.place.append(chapters[int(gen.next(std::size_t(chapters.size())))]);
        if (gen.next(2) == 0)
            topic.place.append(QString::fromStdString(gen.title()));
        // Asks for 60 to 299 words.
        topic.text = QString::fromStdString(gen.text(60 + int(gen.next(240))));
        topics.push_back(std::move(topic));
    }
    return topics;
}

// The fixed query mix: words, two words, phrases, prefixes and words found
// mostly inside compounds.
inline const char *kQueries[] = {
    // words
    "Datenbank", "Einstellungen", "Übersicht", "Strasse", "Rechnung", "Kunden", "gelöscht", "Drucker",
    // two words
    "Datenbank sichern", "Kunden Rechnung", "Tabelle öffnen", "neue Einstellungen", "Größe ändern",
    // phrases
    "\"Datenbank sichern\"", "\"neue Rechnung\"", "\"im Ordner\"", "\"wird gespeichert\"",
    // prefixes
    "Daten*", "Einst*", "Rech*", "Über*", "Sich*",
    // compound parts
    "Ordner", "Nummer", "Kennwort", "Verzeichnis", "Vorlage",
};

} // namespace bench
