#pragma once

#include <QString>
#include <QStringList>

// The viewer's command line: an optional help folder, or a request to bring
// a running viewer forward.
namespace helpview {

struct TCommandLine {
    bool help = false;
    bool version = false;
    bool activate = false;
    QString topic;         // with --activate: the document id to show
    QStringList arguments; // the help folder, for the window
    QString error;         // a usage error, one line
};

TCommandLine ParseCommandLine(const QStringList &arguments);
QString HelpText();

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitNoViewer = 1;
constexpr int kExitUsage = 2;

} // namespace helpview
