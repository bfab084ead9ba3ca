#include "ads/connection.h"
#include "common/core/apptitle.h"
#include "common/core/fileops.h"
#include "common/core/programstart.h"
#include "dbmend/core/batchmode.h"
#include "dbmend/core/servertype.h"
#include "dbmend/ui/artwork.h"
#include "dbmend/ui/repairwindow.h"
#include "lookandfeel/ui/lookandfeel.h"
#include "platform/termination.h"
#include "widgets/kittranslations.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

namespace {

// The batch mode rebuilds with the same data-access settings as the window.
int runBatch(int argc, char **argv, const dbmend::TBatchOptions &options)
{
    QCoreApplication app(argc, argv);
    ads::TAdsSettings settings;
    settings.SetDateFormat(QStringLiteral("DD.MM.YYYY"));
    settings.SetNumDecimals(2);
    settings.SetShowDeleted(true);
    const dbmend::TBatchIo io {
        stdout, stderr, stdin, ::isatty(STDERR_FILENO) == 1,
        [&settings](dbmend::TRunUi &ui, ads::TAdsConnection &connection) {
            return dbmend::ReconstructWith(settings, ui, connection);
        }};
    const int status = dbmend::RunBatch(options, io);
    common::RemoveTempFolderIfEmpty();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    const dbmend::TBatchOptions options = dbmend::ParseBatchArguments(common::ProgramArguments(argc, argv));
    if (options.batch)
        return runBatch(argc, argv, options);
    if (!common::DisplayAvailable()) {
        std::fprintf(stderr, "dbmend: Kein Bildschirm gefunden (DISPLAY ist nicht gesetzt). "
                             "Starten Sie das Programm unter einem X-Server, zum Beispiel mit: "
                             "xvfb-run -a %s, oder ohne Fenster mit: %s --rebuild ORDNER\n",
                     argv[0], argv[0]);
        return 1; // the call was right; the machine lacks what it needs
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dbmend"));
    // Qt's standard dialogs (printer setup, buttons) in German; without the
    // catalogue they stay English.
    kit::InstallGermanQtTexts();
    // Task bars find the installed desktop entry (name, icon) through this id.
    QApplication::setDesktopFileName(QStringLiteral("de.ortivo.dbmend"));
    // Every window of the program, message boxes included, carries its icon.
    QApplication::setWindowIcon(dbmend::artwork::windowIcon());
    // The look-and-feel starts before the server type is read and the first
    // form exists, and ends after the form is gone.
    const lookandfeel::TLookAndFeelSession lookAndFeel;
    common::SetApplicationTitle(dbmend::TF_Repair::ApplicationTitle());
    dbmend::TServertype::instance();

    dbmend::TF_Repair form;
    platform::OnTerminationRequest([&form] { form.TerminationRequested(); });
    form.show();
    const int status = app.exec();
    common::RemoveTempFolderIfEmpty();
    return status;
}
