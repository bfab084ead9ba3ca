#include "common/core/apptitle.h"
#include "dbmend/core/servertype.h"
#include "dbmend/ui/repairwindow.h"

#include <QApplication>

#include <cstdio>

namespace {

bool displayAvailable()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    if (!displayAvailable()) {
        std::fprintf(stderr, "dbmend: Kein Bildschirm gefunden (DISPLAY ist nicht gesetzt). "
                             "Starten Sie das Programm unter einem X-Server, zum Beispiel mit: "
                             "xvfb-run -a %s\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dbmend"));
    common::SetApplicationTitle(dbmend::TF_Repair::ApplicationTitle());
    dbmend::TServertype::instance();

    dbmend::TF_Repair form;
    form.show();
    return app.exec();
}
