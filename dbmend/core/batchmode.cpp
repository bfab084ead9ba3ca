/*
 * Rebuilds one database folder from the command line and turns the outcome into a report and an
 * exit code. ParseBatchArguments fills the options, and RunBatch checks them and the folder, asks
 * for confirmation and then drives a TRebuildRun with a console interface and a view that does
 * nothing. When the run returns, its table reports feed the functions that build the texts:
 * BatchReport and BatchOutcomeLine for the output stream, InterruptionLine for the error stream.
 * Problems found before the run go to the error stream, so the output stream carries the report
 * alone, or the help or version text.
 */
#include "dbmend/core/batchmode.h"

#include "ads/connection.h"
#include "common/core/files.h"
#include "common/core/systemerror.h"
#include "dbmend/core/consoleui.h"
#include "dbmend/core/databasefolder.h"
#include "dbmend/core/localaccess.h"
#include "dbmend/core/reconstruct.h"
#include "dbmend/core/runstate.h"
#include "platform/pathprobe.h"
#include "platform/termination.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

namespace dbmend {

namespace {

// The batch mode has no window: nothing to lock or to show a gauge in.
class TNoView : public TRunView {
public:
    void SetControlsEnabled(bool) override {}
    void SetGaugeVisible(bool) override {}
    void SetGaugeRange(int, int) override {}
    void SetGaugeProgress(int) override {}
};

void printLine(std::FILE *file, const QString &text)
{
    std::fprintf(file, "%s\n", text.toUtf8().constData());
    // Flushed line by line, so that lines on the output and error streams keep their order when
    // both go to one terminal.
    std::fflush(file);
}

// The run's question as a terminal user reads it: the window's hint at the
// right mouse button becomes the option that does the same.
QString terminalQuestion()
{
    QString text = PlainText(QString::fromUtf8(TRebuildRun::kConfirmQuestion));
    // Finds the hint by its wording, so this text must follow any change in kConfirmQuestion; when
    // it is not found the question stays whole.
    const qsizetype hint = text.indexOf(QStringLiteral("Wenn Sie den vorherigen Knopf"));
    // Everything from the hint to the end of the question is replaced, not just the one sentence.
    if (hint >= 0)
        text = text.left(hint) + QStringLiteral("Mit --expert PFAD kommen Sie in den \"Expertenmodus\".");
    return text;
}

// Asks on the error stream, so a redirected report does not contain the question. An empty line,
// the end of the input or any answer not listed below counts as no.
bool confirmedAtTerminal(const TBatchIo &io, const QString &folder)
{
    std::fprintf(io.err, "%s\nDatenbank: %s\nFortfahren? [j/N] ", terminalQuestion().toUtf8().constData(),
                 folder.toUtf8().constData());
    // The prompt ends without a line break, so it needs the flush to be seen before the program
    // waits for input.
    std::fflush(io.err);
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, io.in))
        return false;
    const QString text = QString::fromLocal8Bit(answer).trimmed().toLower();
    return text == QLatin1String("j") || text == QLatin1String("ja") || text == QLatin1String("y")
           || text == QLatin1String("yes");
}

// The order of the tests carries the meaning: a rebuilt table can have errors too, for instance
// about an index, and must still read "neu aufgebaut". Only a table that was not rebuilt is called
// failed because of its errors.
QString tableStatus(const TTableReport &table)
{
    if (table.rebuilt)
        return QStringLiteral("neu aufgebaut");
    if (!table.errors.isEmpty())
        return QStringLiteral("fehlgeschlagen");
    if (!table.unchangedReason.isEmpty())
        return QStringLiteral("nicht verändert (ohne Sicherung abgebrochen: %1)").arg(table.unchangedReason);
    return QStringLiteral("nicht verändert (ohne Sicherung abgebrochen)");
}

// "2 (NAME, NR)", with the ones not recreated behind.
QString indexLine(const QStringList &made, const QStringList &missing)
{
    QString line = QString::number(made.size());
    if (!made.isEmpty())
        line += QStringLiteral(" (%1)").arg(made.join(QStringLiteral(", ")));
    if (!missing.isEmpty())
        line += QStringLiteral(", nicht erstellt: %1").arg(missing.join(QStringLiteral(", ")));
    return line;
}

// "3, 17, 40 und 12 weitere"
QString recordNumbers(const std::vector<std::uint32_t> &numbers, int count)
{
    QStringList shown;
    for (const std::uint32_t number : numbers)
        shown << QString::number(number);
    QString text = shown.join(QStringLiteral(", "));
    // The list may hold fewer numbers than were counted: three numbers with a count of 15 end in
    // "und 12 weitere".
    if (count > int(numbers.size()))
        text += QStringLiteral(" und %1 weitere").arg(count - int(numbers.size()));
    return text;
}

QString leftOutLine(const TTableReport &table)
{
    QString damaged = QString::number(table.damagedRecords) + QStringLiteral(" beschädigt");
    if (!table.damagedRecordNumbers.empty())
        damaged += QStringLiteral(" (Datensatz %1)").arg(recordNumbers(table.damagedRecordNumbers, table.damagedRecords));
    QString line = QStringLiteral("Ausgelassen: %1, %2 mit AUTOINC 0").arg(damaged).arg(table.autoincZeroRecords);
    // The two figures above appear even when they are 0; this one and the next are added only when
    // there is something to tell.
    if (table.missingRecords > 0)
        line += QStringLiteral("; %1 fehlen in der abgeschnittenen Tabellendatei").arg(table.missingRecords);
    if (table.recordsBehindCount > 0)
        line += QStringLiteral("; %1 hinter dem gezählten Ende der Tabellendatei").arg(table.recordsBehindCount);
    return line;
}

// Texts made for the message box break lines with CR LF; a terminal report
// breaks them with LF alone.
QString withPlainLineBreaks(QString text)
{
    // The pairs go first; replacing single CRs first would turn each CR LF into two line breaks.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// An error line without the table's name in front, which the report's
// heading already gives, also where the engine's text repeats it.
QString withoutTableName(QString line, const QString &table)
{
    // Both prefixes are tried in turn on the line as shortened so far: for the table KUNDEN,
    // "KUNDEN: Tabelle KUNDEN: defekt" becomes "defekt".
    for (const QString &prefix : {table + QStringLiteral(": "), QStringLiteral("Tabelle ") + table + QStringLiteral(": ")})
        if (line.startsWith(prefix))
            line = line.mid(prefix.size());
    return line;
}

// Used for rebuilt tables only; BatchReport indents these lines below the table's heading.
QStringList figureLines(const TTableReport &table)
{
    return {
        QStringLiteral("Datensätze übernommen: %1, davon gelöscht: %2").arg(table.copiedRecords).arg(table.deletedRecords),
        leftOutLine(table),
        QStringLiteral("Indexe neu erstellt: ") + indexLine(table.indexes, table.missingIndexes),
        QStringLiteral("Volltextindexe neu erstellt: ") + indexLine(table.fullTextIndexes, table.missingFullTextIndexes),
    };
}

// Why an expert path cannot serve: it must be a folder that holds tables.
QString expertPathProblem(const QString &path)
{
    // No path means that expert mode was not asked for, which is no problem. An empty result
    // stands for a usable path; any other text continues the line "--expert PFAD: " that RunBatch
    // prints.
    if (path.isEmpty())
        return QString();
    const QFileInfo folder(path);
    if (!folder.exists())
        return QStringLiteral("den Ordner gibt es nicht.");
    if (!folder.isDir())
        return QStringLiteral("das ist kein Ordner.");
    if (EnumerateTables(common::WithTrailingSeparator(folder.absoluteFilePath())).isEmpty())
        return QStringLiteral("der Ordner enthält keine Tabellen (.adt).");
    return QString();
}

// Lines of the run's error text that no table gave (the service programs').
bool hasErrorsBeyondTables(const TRebuildRun &run)
{
    qsizetype tableLines = 0;
    for (const TTableReport &table : run.TableReports())
        tableLines += table.errors.size();
    // Takes each error in the run's text to end with one <BR>. Three breaks with two table errors
    // mean that one line came from elsewhere.
    return run.ErrorText().count(QStringLiteral("<BR>")) > tableLines;
}

// The signal that ended the run early or gave up a table, 0 when none came.
int interruptingSignal(const TRebuildRun &run)
{
    // The run's own record comes first. A signal that is pending without having ended the run
    // counts as well, so RunBatch reports it too.
    return run.InterruptedBy() != 0 ? run.InterruptedBy() : platform::PendingTerminationSignal();
}

} // namespace

// Divides the tables into rebuilt and untouched. With jobs A, B and C, where A was rebuilt, B
// given up and C not reached, it names A as rebuilt and B and C as unchanged. The text states that
// the service programs are running again, so it belongs after the run has returned.
QString InterruptionLine(int signal, const QList<TTableReport> &tables, const TJobList &jobs)
{
    QStringList done;
    for (const TTableReport &table : tables)
        if (table.rebuilt)
            done << table.table;
    QStringList open;
    // Jobs from this index on have no report yet. This relies on the run adding one report per
    // job, in the order of the jobs.
    for (int i = int(tables.size()); i < jobs.Count(); ++i)
        open << jobs.Item(i)->TableName;
    for (const TTableReport &table : tables)
        if (!table.rebuilt)
            open.prepend(table.table);
    const auto list = [](const QStringList &names) {
        return names.isEmpty() ? QStringLiteral("keine") : names.join(QStringLiteral(", "));
    };
    return QStringLiteral("dbmend: Der Lauf wurde durch %1 unterbrochen. Neu aufgebaut: %2. Unverändert: %3. Die "
                          "Dienstprogramme wurden wieder gestartet.")
        .arg(SignalName(signal), list(done), list(open));
}

// Each table gives a heading with its status and then indented details. The final message follows
// after a blank line, and is left out when it is empty or blank.
QString BatchReport(const QList<TTableReport> &tables, const QString &finalMessage)
{
    QStringList lines;
    for (const TTableReport &table : tables) {
        lines << table.table + QStringLiteral(": ") + tableStatus(table);
        QStringList details;
        if (table.interruptedTransferCompleted)
            details << QStringLiteral("Eine unterbrochene Übertragung wurde vorher abgeschlossen.");
        // The record and index figures describe the new table, so a table that was not rebuilt
        // shows none. Backup and errors are listed in either case.
        if (table.rebuilt)
            details << figureLines(table);
        if (!table.backupFolder.isEmpty())
            details << QStringLiteral("Sicherung: %1 (%2)").arg(table.backupFolder, table.backupFiles.join(QStringLiteral(", ")));
        for (const QString &error : table.errors)
            details << QStringLiteral("Fehler: ") + withoutTableName(error, table.table);
        for (const QString &detail : details) {
            // A text with line breaks of its own goes on indented below.
            const QStringList parts = withPlainLineBreaks(detail).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The first part is indented by two blanks, its continuation lines by four. Empty
            // parts were dropped by the split, so a detail leaves no gaps in the report.
            for (qsizetype i = 0; i < parts.size(); ++i)
                lines << QString(i == 0 ? 2 : 4, QLatin1Char(' ')) + parts[i].trimmed();
        }
    }
    if (!tables.isEmpty())
        lines << QString();
    // Three or more line breaks in a row shrink to two, which is one blank line. The pattern looks
    // for LF alone, so the line breaks have to be converted first.
    static const QRegularExpression blankLines(QStringLiteral("\n{3,}"));
    if (!finalMessage.trimmed().isEmpty())
        lines << withPlainLineBreaks(finalMessage).trimmed().replace(blankLines, QStringLiteral("\n\n"));
    return lines.join(QLatin1Char('\n'));
}

// Each table falls into exactly one of rebuilt, failed and unchanged; withLosses counts those
// among the rebuilt ones that have errors. Five tables, three of them rebuilt and one of these
// with an error, one failed and one unchanged, give "3 von 5 Tabellen neu aufgebaut, davon 1 mit
// Verlusten oder Hinweisen, 1 fehlgeschlagen, 1 wegen eines Fehlers nicht verändert".
QString BatchOutcomeLine(const QList<TTableReport> &tables, bool otherErrors)
{
    int rebuilt = 0, withLosses = 0, failed = 0, unchanged = 0;
    for (const TTableReport &table : tables) {
        if (table.rebuilt) {
            ++rebuilt;
            withLosses += table.errors.isEmpty() ? 0 : 1;
        } else if (!table.errors.isEmpty()) {
            ++failed;
        } else {
            ++unchanged;
        }
    }
    const auto tablesText = [](int count) {
        return count == 1 ? QStringLiteral("1 Tabelle") : QStringLiteral("%1 Tabellen").arg(count);
    };
    // otherErrors keeps a message from the service programs from being hidden behind a success
    // line when the tables themselves went well.
    if (withLosses == 0 && failed == 0 && unchanged == 0 && !otherErrors)
        return QStringLiteral("Ergebnis: erfolgreich, %1 neu aufgebaut.").arg(tablesText(rebuilt));
    QStringList parts {QStringLiteral("%1 von %2 neu aufgebaut").arg(rebuilt).arg(tablesText(int(tables.size())))};
    if (withLosses > 0)
        parts << QStringLiteral("davon %1 mit Verlusten oder Hinweisen").arg(withLosses);
    if (failed > 0)
        parts << QStringLiteral("%1 fehlgeschlagen").arg(failed);
    if (unchanged > 0)
        parts << QStringLiteral("%1 wegen eines Fehlers nicht verändert").arg(unchanged);
    if (otherErrors)
        parts << QStringLiteral("Meldungen der Dienstprogramme");
    return QStringLiteral("Ergebnis: nicht vollständig erfolgreich (%1).").arg(parts.join(QStringLiteral(", ")));
}

// Binds settings, interface and connection to ReconstructTable, which leaves the per-table
// arguments to the run. The three are captured by reference, so they must outlive the returned
// function.
TReconstructTable ReconstructWith(ads::TAdsSettings &settings, TRunUi &ui, ads::TAdsConnection &connection)
{
    return [&settings, &ui, &connection](const QString &table, QString &backupReport,
                                         const std::function<void(const QString &)> &addError,
                                         const std::function<void()> &jobDone, TTableReport &report) {
        return ReconstructTable(settings, table, connection, backupReport, addError, jobDone, ui, &report);
    };
}

// Errors are stored in the options, not raised, and the loop goes on to the end. RunBatch later
// prints the stored text and refuses the call.
TBatchOptions ParseBatchArguments(const QStringList &arguments)
{
    TBatchOptions options;
    QString stray;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Takes the argument after the option and moves i, captured by reference, past it, so the
        // loop does not see the value again. At the end of the list it records an error and
        // returns an empty text.
        auto value = [&]() -> QString {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("%1 braucht einen Ordner").arg(argument);
                return QString();
            }
            return arguments[++i];
        };
        // Recognised in first place only; anywhere else the word is treated as a stray argument.
        if (i == 0 && argument == QLatin1String("Pelsaro")) {
            options.skipLocalAccess = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.batch = options.help = true;
        } else if (argument == QLatin1String("--version")) {
            options.batch = options.version = true;
        } else if (argument == QLatin1String("--rebuild")) {
            options.batch = true;
            options.folder = value();
        } else if (argument == QLatin1String("--expert")) {
            options.expertPath = value();
        } else if (argument == QLatin1String("--yes")) {
            // This does not switch to batch mode by itself; the check below the loop deals with
            // --yes given without --rebuild.
            options.yes = true;
        } else if (argument.startsWith(QLatin1String("-"))) {
            // Stands behind the known options, since those begin with a dash as well.
            options.batch = true;
            options.error = QStringLiteral("unbekannte Option %1").arg(argument);
        } else if (options.error.isEmpty()) {
            // Just remembered here, because a --rebuild that makes it an error may still follow.
            stray = argument;
        }
    }
    // The window ignores arguments it does not know; a batch run that would
    // leave a named folder out is refused.
    if (options.batch && !stray.isEmpty() && options.error.isEmpty())
        options.error = QStringLiteral("überzähliges Argument %1 (ein Lauf baut genau einen Ordner neu auf)").arg(stray);
    // These options mean nothing without --rebuild. Setting batch along with the error marks the
    // call for batch mode, where RunBatch prints the text.
    if (!options.batch && (options.yes || !options.expertPath.isEmpty())) {
        options.batch = true;
        options.error = QStringLiteral("--expert und --yes gehören zu --rebuild ORDNER");
    }
    return options;
}

// The exit codes at the end describe what RunBatch returns, so both must be changed together.
QString BatchHelpText()
{
    return QStringLiteral(
        "Aufruf: dbmend [Pelsaro]\n"
        "        dbmend [Pelsaro] --rebuild ORDNER [--expert PFAD] [--yes]\n"
        "        dbmend --help | --version\n"
        "\n"
        "Ohne Optionen öffnet dbmend sein Fenster mit den Datenbanken der Datei BASE.LST.\n"
        "\n"
        "--rebuild ORDNER  baut alle Tabellen der Datenbank im ORDNER (mit db.md5) neu auf,\n"
        "                  ohne Fenster: vorher werden die lokalen Datenbankprogramme\n"
        "                  geschlossen und die Dienstprogramme aus srv.txt gestoppt, danach\n"
        "                  wieder gestartet. Die alten Dateien kommen in den Ordner\n"
        "                  Backup-Rekonstrukt/<Datum-Uhrzeit>/ neben der Datenbank.\n"
        "--expert PFAD     nimmt die Tabellenstruktur aus der leeren Datenbank im PFAD.\n"
        "--yes             fragt nicht nach; ohne --yes wird am Terminal gefragt.\n"
        "\n"
        "Fragen während des Laufs erhalten die sichere Antwort \"Nein\" (kein neuer\n"
        "Versuch für einen Index, kein Neuaufbau ohne Sicherung). Der Fortschritt steht\n"
        "auf der Fehlerausgabe, der Bericht auf der Standardausgabe: je Tabelle die\n"
        "übernommenen, ausgelassenen (beschädigt, AUTOINC 0) und gelöschten Datensätze,\n"
        "die neu erstellten Indexe und Volltextindexe, die Sicherung und die Fehler,\n"
        "danach die Abschlussmeldung.\n"
        "\n"
        "Pelsaro als erstes Argument lässt die lokalen Datenbankprogramme offen, wie im\n"
        "Fenster.\n"
        "\n"
        "Rückgabewert: 0 alles erfolgreich, 1 eine Tabelle ist fehlgeschlagen oder blieb\n"
        "wegen eines Fehlers unverändert, oder der Lauf wurde nicht gestartet (auch: kein\n"
        "Bildschirm für das Fenster), 2 falsche Aufrufparameter (auch ein ORDNER oder PFAD,\n"
        "den es nicht gibt), 128 + Signal nach Strg+C (130), SIGTERM (143) oder SIGHUP (129).\n");
}

// The checks run from cheap to costly and end with the question, so a refused call returns before
// any program is stopped. The return value is the exit code: one of the kBatch constants, or 128
// plus the number of a signal.
int RunBatch(const TBatchOptions &options, const TBatchIo &io)
{
    // Help and version come before the error test, so "--help" still answers when another argument
    // is wrong.
    if (options.help) {
        std::fputs(BatchHelpText().toUtf8().constData(), io.out);
        return kBatchSucceeded;
    }
    if (options.version) {
        std::fprintf(io.out, "dbmend %s\n", DBMEND_VERSION);
        return kBatchSucceeded;
    }
    if (!options.error.isEmpty() || options.folder.isEmpty()) {
        printLine(io.err, QStringLiteral("dbmend: %1; siehe dbmend --help")
                              .arg(options.error.isEmpty() ? QStringLiteral("--rebuild braucht einen Ordner")
                                                           : options.error));
        return kBatchBadArguments;
    }
    const QFileInfo given(options.folder);
    if (!given.exists()) {
        const int reason = platform::statError(options.folder);
        // exists() is also false for a path that cannot be reached, for example for lack of
        // permission. Such a reason is reported with its system text and as a failure; a folder
        // that is simply not there counts as a wrong argument.
        if (reason != ENOENT && reason != 0) {
            printLine(io.err, QStringLiteral("dbmend: Der Ordner %1 kann nicht erreicht werden: %2.")
                                  .arg(options.folder, common::SystemErrorText(reason)));
            return kBatchTableFailed;
        }
        printLine(io.err, QStringLiteral("dbmend: Den Ordner %1 gibt es nicht.").arg(options.folder));
        return kBatchBadArguments;
    }
    if (!given.isDir()) {
        printLine(io.err, QStringLiteral("dbmend: %1 ist kein Ordner.").arg(options.folder));
        return kBatchBadArguments;
    }
    if (const QString problem = expertPathProblem(options.expertPath); !problem.isEmpty()) {
        printLine(io.err, QStringLiteral("dbmend: --expert %1: %2").arg(options.expertPath, problem));
        return kBatchBadArguments;
    }
    const QString entry = common::WithTrailingSeparator(options.folder);
    if (!IsDatabaseFolder(entry)) {
        printLine(io.err, QStringLiteral("dbmend: %1 ist kein Datenbankordner (db.md5 fehlt).").arg(options.folder));
        return kBatchBadArguments;
    }
    // The jobs, the access check, the question and the run all use this one absolute form,
    // whatever way the folder was typed.
    const QString folder = AbsoluteDatabaseFolder(entry);
    TJobList jobs;
    for (const QString &table : EnumerateTables(folder))
        jobs.Add(table, folder);
    // Collecting the jobs before the question means that a folder without tables ends here and
    // nobody is asked.
    if (jobs.Count() == 0) {
        printLine(io.err, QStringLiteral("dbmend: Im Ordner %1 gibt es keine Tabellen (.adt); es wurde nichts "
                                         "verändert.").arg(folder));
        return kBatchTableFailed;
    }
    // Creating or renaming files in a folder takes both the write and the search permission on it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        // Saved at once, because building the message may change errno.
        const int reason = errno;
        printLine(io.err, QStringLiteral("dbmend: In den Ordner %1 kann nicht geschrieben werden: %2; es wurde "
                                         "nichts verändert.").arg(folder, common::SystemErrorText(reason)));
        return kBatchTableFailed;
    }
    // With --yes the terminal is not read at all.
    if (!options.yes && !confirmedAtTerminal(io, folder)) {
        printLine(io.err, QStringLiteral("Abgebrochen: es wurde nichts verändert."));
        return kBatchTableFailed;
    }
    // Assigned even when empty, so no earlier path stays in force for this run.
    ExpertPath() = options.expertPath;

    TConsoleRunUi ui(io.err, io.errIsTerminal, QString::fromUtf8(TRebuildRun::kConfirmQuestion));
    TNoView view;
    ads::TAdsConnection connection;
    // Set by the callback below, which the run calls. It stays false when the run ends before that
    // or when StopLocalAccess refuses, and this is how RunBatch tells a run that did not start.
    // The callback holds it by reference, so it has to live as long as the run.
    bool started = false;
    // StopLocalAccess expects the word in an argument list, so the parsed option is turned back
    // into one.
    const QStringList localAccessArguments =
        options.skipLocalAccess ? QStringList {QStringLiteral("Pelsaro")} : QStringList();
    TRebuildRun run({ui, view, connection, ServicePrograms(), io.makeReconstruct(ui, connection), [&] {
                         started = StopLocalAccess(localAccessArguments, ui);
                         return started;
                     }});
    // Placed after the question, so Ctrl+C at the prompt still ends the program in the usual way.
    // From here on a signal is noted and the run can finish in order.
    platform::CatchTerminationSignals();
    // Does the whole rebuild before it returns; the reports, the error text and the messages read
    // below are complete from here on.
    run.FlatButton1Click(folder, jobs);
    const QString messages = ui.Messages().join(QStringLiteral("\n\n"));
    if (!started) {
        // Without a start there are no tables to report, so the collected messages alone explain
        // why, on the error stream.
        printLine(io.err, messages);
        return kBatchTableFailed;
    }
    QStringList unchanged;
    // A table can be left unchanged without an error of its own, so these are gathered separately
    // and count against success.
    for (const TTableReport &table : run.TableReports())
        if (!table.unchangedReason.isEmpty())
            unchanged << table.table;
    const bool succeeded = run.ErrorText().isEmpty() && unchanged.isEmpty();
    // The window's success message does not stand above tables left unchanged.
    printLine(io.out, BatchReport(run.TableReports(), succeeded || !run.ErrorText().isEmpty() ? messages : QString()));
    if (!unchanged.isEmpty())
        printLine(io.out, QStringLiteral("Nicht verändert wegen eines Fehlers: %1.").arg(unchanged.join(QStringLiteral(", "))));
    printLine(io.out, BatchOutcomeLine(run.TableReports(), hasErrorsBeyondTables(run)));
    // Tested after the report is printed, and it overrides the normal result even if the tables
    // went well: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    if (const int signal = interruptingSignal(run)) {
        printLine(io.err, InterruptionLine(signal, run.TableReports(), jobs));
        return 128 + signal;
    }
    return succeeded ? kBatchSucceeded : kBatchTableFailed;
}

} // namespace dbmend
