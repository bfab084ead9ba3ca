/*
 * Reads the environment and the raw argument vector directly, without an application object.
 */
#include "common/core/programstart.h"

#include <QtGlobal>

namespace common {

bool DisplayAvailable()
{
    // An empty QT_QPA_PLATFORM still counts; an empty DISPLAY or WAYLAND_DISPLAY does not.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QStringList ProgramArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace common
