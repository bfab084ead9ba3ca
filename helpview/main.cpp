#include "common/core/apptitle.h"
#include "common/core/helpactivation.h"
#include "common/core/programstart.h"
#include "common/ui/busycursor.h"
#include "helpview/ui/artwork.h"
#include "helpview/ui/commandline.h"
#include "helpview/ui/helpviewmain.h"
#include "lookandfeel/ui/colorwrapper.h"
#include "platform/termination.h"
#include "widgets/kittranslations.h"

#include <QApplication>

#include <cstdio>

namespace {

void printLine(std::FILE *out, const QString &text)
{
    std::fprintf(out, "%s\n", text.toLocal8Bit().constData());
}

int activateRunningViewer(int argc, char **argv, const QString &topic)
{
    QCoreApplication app(argc, argv);
    switch (common::SendActivation(topic)) {
    case common::TActivationResult::Delivered:
        return helpview::kExitOk;
    case common::TActivationResult::Busy:
        printLine(stderr, QStringLiteral("helpview: Das Hilfefenster nimmt gerade keine Anfrage an; es ist mit "
                                         "anderen Verbindungen ausgelastet."));
        return helpview::kExitNoViewer;
    case common::TActivationResult::NoViewer:
        break;
    }
    printLine(stderr, QStringLiteral("helpview: Es läuft kein Hilfefenster dieses Benutzers."));
    return helpview::kExitNoViewer;
}

int runViewer(int argc, char **argv, const QStringList &arguments)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("helpview"));
    // Qt's standard dialogs (printer setup, buttons) in German; without the
    // catalogue they stay English.
    kit::InstallGermanQtTexts();
    common::SetApplicationTitle(QStringLiteral("Hilfe"));
    // Every window of the program, message boxes included, carries its icon.
    QApplication::setWindowIcon(helpview::artwork::windowIcon());
    common::LoadAnimatedCursors();
    // The colour controller fills the form hook until the end of the run;
    // the window and the activation socket end before it.
    lookandfeel::TColourControllerSession colours;

    helpview::THelpviewMain form(QStringList {QString::fromLocal8Bit(argv[0])} + arguments);
    common::THelpActivationServer activation;
    QObject::connect(&activation, &common::THelpActivationServer::activationRequested, &form,
                     &helpview::THelpviewMain::ActivationRequest);
    // A request to stop closes the window as a user would, so the layout is
    // saved; taken before the socket tells others that the viewer runs.
    platform::OnTerminationRequest([&form] { form.close(); });
    // Without its socket the viewer still runs, only other programs cannot
    // bring it forward; the user is told why.
    if (!activation.start())
        printLine(stderr, QStringLiteral("helpview: %1; andere Programme können dieses Hilfefenster nicht nach vorn "
                                         "holen.")
                              .arg(activation.problem()));
    form.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    const helpview::TCommandLine line = helpview::ParseCommandLine(common::ProgramArguments(argc, argv));
    if (!line.error.isEmpty()) {
        printLine(stderr, QStringLiteral("helpview: %1 (helpview --help zeigt die Aufrufe)").arg(line.error));
        return helpview::kExitUsage;
    }
    if (line.help) {
        std::fputs(helpview::HelpText().toUtf8().constData(), stdout);
        return helpview::kExitOk;
    }
    if (line.version) {
        std::printf("helpview %s\n", HELPVIEW_VERSION);
        return helpview::kExitOk;
    }
    if (line.activate)
        return activateRunningViewer(argc, argv, line.topic);
    if (!common::DisplayAvailable()) {
        std::fprintf(stderr, "helpview: Kein Bildschirm gefunden (DISPLAY ist nicht gesetzt). "
                             "Starten Sie das Programm unter einem X-Server, zum Beispiel mit: "
                             "xvfb-run -a %s\n",
                     argv[0]);
        return helpview::kExitNoViewer; // the call was right; the machine lacks what it needs
    }
    return runViewer(argc, argv, line.arguments);
}
