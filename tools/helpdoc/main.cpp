// helpdoc: the authors' tool for help content: converts HTML and Markdown pages
// into topic files, exports topics, shows what a topic holds, checks and builds
// whole help folders exactly as the viewer reads them.
#include "helpdoc.h"

#include <QGuiApplication>

namespace {

// The most search results --limit may ask for.
constexpr int kMaxLimit = 10000;

// The usage lines are repeated in run(), and the exit codes described at the end are those
// runArguments() and main() return, so a change here usually needs one there.
const char kHelp[] =
    "Aufruf: helpdoc BEFEHL ...\n"
    "\n"
    "  helpdoc import SEITE.html|SEITE.md THEMA.rvf [--force] [--links text]\n"
    "        wandelt eine HTML- oder Markdown-Seite in ein Hilfethema um; Bilder mit\n"
    "        relativem Pfad aus dem Ordner der Seite werden eingebettet. Der Hilfe-Betrachter\n"
    "        folgt keinen Verweisen: sie werden gemeldet, mit --links text als Text übernommen\n"
    "  helpdoc export THEMA.rvf ZIEL.html|ZIEL.pdf|ZIEL.txt [--force]\n"
    "        schreibt ein Hilfethema als HTML (Bilder eingebettet), PDF (A4, Ränder 20 mm)\n"
    "        oder reinen Text\n"
    "  helpdoc info THEMA.rvf\n"
    "        zeigt Version, Formatvorlagen, Absätze, Tabellen, Bilder und Größen\n"
    "  helpdoc check HILFEORDNER\n"
    "        baut den Inhaltsbaum aus idx/idx.Tree wie der Hilfe-Betrachter, zeigt ihn mit den\n"
    "        Dokumentnamen und meldet einen beschädigten Baum sowie fehlende oder\n"
    "        unlesbare Themen und einen beschädigten Suchindex; warnt vor Verweisen, vor einer\n"
    "        Inhaltsdatei in UTF-8 und vor einem Suchindex, der älter als die Themen ist\n"
    "  helpdoc build QUELLORDNER HILFEORDNER [--force] [--links text]\n"
    "        wandelt jede HTML- und Markdown-Seite des Quellordners (mit Unterordnern) in\n"
    "        Themen des Hilfeordners um und übernimmt die Inhaltsdatei idx/idx.Tree (in UTF-8\n"
    "        oder Windows-1252 geschrieben; der Hilfeordner erhält sie in Windows-1252). Der\n"
    "        Baum wird wie im Hilfe-Betrachter geprüft. Gebaut wird in einem Arbeitsordner\n"
    "        neben dem Hilfeordner, der ihn erst ersetzt, wenn alles gelungen ist. Einen von\n"
    "        helpdoc gebauten Hilfeordner bringt ein neuer Bau auf den Stand: nur geänderte\n"
    "        Seiten werden umgewandelt, Themen ohne Seite entfernt. Der Bau schreibt auch den\n"
    "        Suchindex idx/suchindex.db, neu, sobald sich ein Thema oder der Baum geändert hat\n"
    "  helpdoc search HILFEORDNER SUCHE [--limit N]\n"
    "        zeigt die besten N Themen (ohne --limit 20) zur Suche, wie der Hilfe-Betrachter sie\n"
    "        findet: Titel, Dokumentname, Wert, Ort im Baum und die Stelle mit den Treffern.\n"
    "        Rückgabewert 1, wenn kein Thema passt\n"
    "\n"
    "Vorhandene Dateien werden nur mit --force überschrieben. Rückgabewert: 0 alles in\n"
    "Ordnung, 1 Probleme gefunden (auf der Standardfehlerausgabe), 2 falscher Aufruf.\n";

// Dispatches on the command name; args holds what is left once the options and the command are
// taken out. The value a command function returns is passed on as the exit code, while a wrong
// argument count or an unknown name throws UsageError, which runArguments() turns into 2.
int run(const QString &command, const QStringList &args, const helpdoc::Options &options)
{
    // The count must match exactly, so a surplus argument is refused like a missing one, and
    // args[0] and args[1] are read only after this check.
    auto need = [&](int count, const char *usage) {
        if (args.size() != count)
            throw helpdoc::UsageError(QStringLiteral("Aufruf: helpdoc %1").arg(QString::fromUtf8(usage)));
    };
    if (command == QLatin1String("import")) {
        need(2, "import SEITE.html|SEITE.md THEMA.rvf [--force] [--links text]");
        return helpdoc::importPage(args[0], args[1], options);
    }
    if (command == QLatin1String("export")) {
        need(2, "export THEMA.rvf ZIEL.html|ZIEL.pdf|ZIEL.txt [--force]");
        return helpdoc::exportTopic(args[0], args[1], options);
    }
    if (command == QLatin1String("info")) {
        need(1, "info THEMA.rvf");
        return helpdoc::infoTopic(args[0]);
    }
    if (command == QLatin1String("check")) {
        need(1, "check HILFEORDNER");
        return helpdoc::checkHelpFolder(args[0]);
    }
    if (command == QLatin1String("build")) {
        need(2, "build QUELLORDNER HILFEORDNER [--force] [--links text]");
        return helpdoc::buildHelpFolder(args[0], args[1], options);
    }
    if (command == QLatin1String("search")) {
        // A minimum instead of an exact count, because the query may be several words.
        if (args.size() < 2)
            throw helpdoc::UsageError(QStringLiteral("Aufruf: helpdoc search HILFEORDNER SUCHE [--limit N]"));
        // Everything after the folder is joined with single spaces: "search hilfe rote Lampe"
        // looks for "rote Lampe" without quotes in the shell.
        return helpdoc::searchHelpFolder(args[0], args.mid(1).join(QLatin1Char(' ')), options.limit);
    }
    throw helpdoc::UsageError(QStringLiteral("unbekannter Befehl „%1“").arg(command));
}

// Qt's own notes (a missing runtime folder, a picture library's complaint)
// would mix with the tool's messages; every problem the tool finds is reported
// by the tool itself, so only Qt's severe messages pass.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug, info and warning messages are dropped. After a fatal message Qt still ends the
    // program once this handler returns.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        helpdoc::err(QStringLiteral("helpdoc: %1\n").arg(message));
}

// Takes "--links text" out of the arguments.
void takeLinksOption(QStringList &args, helpdoc::Options &options)
{
    const qsizetype at = args.indexOf(QStringLiteral("--links"));
    if (at < 0)
        return;
    // The bounds test comes first, so args[at + 1] is not read when --links is the last argument.
    if (at + 1 >= args.size() || args[at + 1] != QLatin1String("text"))
        throw helpdoc::UsageError(QStringLiteral("--links kennt nur den Wert „text“"));
    options.linksAsText = true;
    // Option and value go together: "import a.md --links text b.rvf" becomes "import a.md b.rvf",
    // and the count check in run() sees two arguments.
    args.remove(at, 2);
}

// Takes "--limit N" out of the arguments.
void takeLimitOption(QStringList &args, helpdoc::Options &options)
{
    const qsizetype at = args.indexOf(QStringLiteral("--limit"));
    if (at < 0)
        return;
    bool number = false;
    // toInt() sets number to false for text such as "10x", and number keeps its initial false when
    // --limit comes last. Both cases end in the same error as 0 or 10001.
    const int limit = at + 1 < args.size() ? args[at + 1].toInt(&number) : 0;
    if (!number || limit < 1 || limit > kMaxLimit)
        throw helpdoc::UsageError(QStringLiteral("--limit braucht eine Zahl von 1 bis %1").arg(kMaxLimit));
    options.limit = limit;
    args.remove(at, 2);
}

// Runs the command the arguments name; returns the exit code.
int runArguments(QStringList args)
{
    // Help and version are looked for at any position and before the options are checked, so
    // "helpdoc --foo --help" prints the help and returns 0.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        helpdoc::out(QString::fromUtf8(kHelp));
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        helpdoc::out(QStringLiteral("helpdoc %1\n").arg(QStringLiteral(HELPDOC_VERSION)));
        return 0;
    }
    helpdoc::Options options;
    // removeAll() takes out repeated --force arguments too; its count tells whether there was one.
    options.force = args.removeAll(QStringLiteral("--force")) > 0;
    try {
        takeLinksOption(args, options);
        // The option and its value are gone by now, so first() is the command even for "--links
        // text import a.md b.rvf". With nothing left this check is skipped and the missing command
        // is reported further down.
        if (options.linksAsText && !args.isEmpty() && args.first() != QLatin1String("import")
            && args.first() != QLatin1String("build"))
            throw helpdoc::UsageError(QStringLiteral("--links gilt nur für import und build"));
        // The limit has no flag like linksAsText to show that it was given, so its presence is
        // tested before the option is taken out.
        if (args.contains(QStringLiteral("--limit"))) {
            takeLimitOption(args, options);
            if (args.isEmpty() || args.first() != QLatin1String("search"))
                throw helpdoc::UsageError(QStringLiteral("--limit gilt nur für search"));
        }
        // This has to follow the two take functions, or their own options would be refused here.
        // Each takes out one occurrence, so a second --links or --limit is reported as unknown.
        for (const QString &arg : args) {
            if (arg.startsWith(QLatin1String("--")))
                throw helpdoc::UsageError(QStringLiteral("unbekannte Option „%1“").arg(arg));
        }
        if (args.isEmpty())
            throw helpdoc::UsageError(QStringLiteral("kein Befehl angegeben"));
        // run() takes args by reference and therefore sees the list after takeFirst() has removed
        // the command, whichever argument is evaluated first.
        return run(args.takeFirst(), args, options);
    } catch (const helpdoc::UsageError &error) {
        helpdoc::err(QStringLiteral("helpdoc: %1; siehe helpdoc --help\n").arg(error.text()));
        return 2;
    } catch (const common::OrtivoError &error) {
        // The call was well formed but the work failed, so the message carries no pointer to
        // --help and the code is 1.
        helpdoc::err(QStringLiteral("helpdoc: %1\n").arg(error.text()));
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Installed before the application object exists, so that messages from its start-up are
    // filtered too.
    qInstallMessageHandler(quietQtMessages);
    // The tool draws nothing on a screen; fonts and printing work without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin during this construction, so QT_QPA_PLATFORM must be set
    // beforehand.
    QGuiApplication app(argc, argv);
    const int code = runArguments(QCoreApplication::arguments().mid(1));
    // Output is closed before the exit code is settled: if that fails, 1 replaces whatever the
    // command returned, so a script does not take incomplete output for success.
    const QString outputFailure = helpdoc::closeStandardOutput();
    if (!outputFailure.isEmpty()) {
        helpdoc::err(QStringLiteral("helpdoc: %1\n").arg(outputFailure));
        return 1;
    }
    return code;
}
