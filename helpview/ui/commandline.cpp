/*
 * Turns the program's arguments into a TCommandLine and supplies the usage text. One pass from
 * left to right sorts options, topic and help folder and returns at the first usage error; the
 * checks on combinations come after the pass, so --activate and --topic may stand in either order.
 * An error is reported through the error text alone, so a caller has to look at that first: the
 * other fields may be half filled.
 */
#include "helpview/ui/commandline.h"

namespace helpview {

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine line;
    // The list must not hold the program's own name: the loop starts at 0 and would take it for
    // the help folder.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.help = true;
        } else if (argument == QLatin1String("--version")) {
            line.version = true;
        } else if (argument == QLatin1String("--activate")) {
            line.activate = true;
        } else if (argument == QLatin1String("--topic")) {
            if (i + 1 >= arguments.size()) {
                line.error = QStringLiteral("--topic braucht eine Dokumentkennung.");
                return line;
            }
            // The value is taken whatever it looks like, so after --topic even "--help" becomes
            // the topic; the increment keeps the loop from reading it again.
            line.topic = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--"))) {
            line.error = QStringLiteral("Unbekannte Option %1.").arg(argument);
            return line;
        } else if (!line.arguments.isEmpty()) {
            line.error = QStringLiteral("Nur ein Hilfeordner ist möglich, %1 ist zu viel.").arg(argument);
            return line;
        } else {
            line.arguments.append(argument);
        }
    }
    if (!line.topic.isEmpty() && !line.activate)
        line.error = QStringLiteral("--topic gehört zu --activate.");
    else if (line.activate && !line.arguments.isEmpty())
        line.error = QStringLiteral("--activate nimmt keinen Hilfeordner.");
    return line;
}

QString HelpText()
{
    return QStringLiteral(
        "Aufruf: helpview [ORDNER]\n"
        "        helpview --activate [--topic KENNUNG]\n"
        "        helpview --help | --version\n"
        "\n"
        "Ohne Optionen öffnet helpview das Hilfefenster mit dem Inhaltsverzeichnis aus\n"
        "helpview_sys/idx/idx.Tree neben dem Programm. ORDNER nennt einen anderen\n"
        "Hilfeordner, relativ zum Ordner des Programms oder als absoluter Pfad.\n"
        "\n"
        "--activate        holt ein laufendes Hilfefenster desselben Benutzers nach vorn\n"
        "                  und hält es über den anderen Fenstern.\n"
        "--topic KENNUNG   zeigt dabei das Thema mit dieser Dokumentkennung.\n"
        "\n"
        "Rückgabewert: 0 in Ordnung, 1 kein laufendes Hilfefenster erreicht (oder es blieb\n"
        "ausgelastet) oder kein Bildschirm, 2 falsche Aufrufparameter.\n");
}

} // namespace helpview
