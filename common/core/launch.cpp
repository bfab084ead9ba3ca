/*
 * Starts programs and opens documents in two ways. RunProgramAndWait blocks and turns the outcome
 * into a numeric code. OpenDocument first settles on a program, from a text table keyed by
 * extension, then from the desktop's MIME lists, then perhaps from the user, and hands the start
 * to a small thread pool without reporting its result. A program the user chooses is written back
 * to the table, so the next lookup for that extension finds it first.
 */
#include "common/core/launch.h"

#include "common/core/errors.h"
#include "common/core/files.h"
#include "common/core/win1252.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRunnable>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>

#include <cerrno>

namespace common {

namespace {

// Compared with upper-cased text, so entries must be in upper case.
const char *const kAddressPrefixes[] = {"HTTP:", "HTTPS:", "FTP:", "TELNET:", "GOPHER:", "PROSPERO:",
                                        "NNTP:", "WAIS:", "MAILTO:", "NEWS:", "WWW.", "FTP."};

const QString kOpener = QStringLiteral("xdg-open");

int launchCodeOf(const platform::ProcessOutcome &outcome)
{
    // A program that started counts as success whatever exit code it ends with; only a failed
    // start is translated from its errno value.
    if (outcome.started)
        return kLaunchSucceeded;
    switch (outcome.startError) {
    case ENOENT:
        return kLaunchFileNotFound;
    case ENOTDIR:
        return kLaunchPathNotFound;
    case EACCES:
    case EPERM:
        return kLaunchAccessDenied;
    default:
        return kLaunchOutOfResources;
    }
}

// The opener's own exit codes: 2 the file does not exist, 3 no program for it.
int openerCodeOf(const platform::ProcessOutcome &outcome)
{
    if (!outcome.started)
        return kLaunchNoAssociation;
    if (outcome.finished && outcome.exitCode == 2)
        return kLaunchFileNotFound;
    if (outcome.finished && outcome.exitCode != 0)
        return kLaunchNoAssociation;
    // An opener that started but has not finished, as after a timeout, also counts as success.
    return kLaunchSucceeded;
}

QString openerProgram()
{
    return QStandardPaths::findExecutable(kOpener);
}

} // namespace

int RunProgramAndWait(QWidget *, const QString &, const QString &file, const QString &parameters,
                      const QString &workingFolder, int, int timeoutMs)
{
    if (file.isEmpty())
        return kLaunchFileNotFound;
    // Tested first, so an executable file is run rather than handed to the opener. Quotes group
    // words: -a "b c" becomes the two arguments -a and b c. On the opener's path below, the
    // parameters are not used.
    if (platform::isExecutableFile(file))
        return launchCodeOf(platform::runAndWait(file, QProcess::splitCommand(parameters), workingFolder, timeoutMs));
    // Addresses are no files, so they skip the existence check.
    if (!IsWebOrMailAddress(file) && !QFileInfo::exists(file))
        return kLaunchFileNotFound;
    const QString opener = openerProgram();
    if (opener.isEmpty())
        return kLaunchNoAssociation;
    return openerCodeOf(platform::runAndWait(opener, {file}, workingFolder, timeoutMs));
}

bool IsWebOrMailAddress(const QString &text)
{
    const QString upper = text.toUpper();
    for (const char *prefix : kAddressPrefixes) {
        if (upper.startsWith(QLatin1String(prefix)))
            return true;
    }
    // A slash rules out the '@' test: name@host is an address, /tmp/a@b is not. A bare file name
    // containing '@' counts as an address too.
    return text.contains(QLatin1Char('@')) && !text.contains(QLatin1Char('/'));
}

namespace {

// The order is the search priority, with the user's own folder first. An empty variable counts as
// unset: with neither data variable set and the home /home/u, the result is /home/u/.local/share,
// /usr/local/share, /usr/share.
QStringList xdgFolders(const char *homeVariable, const QString &homeDefault, const char *dirsVariable,
                       const QString &dirsDefault)
{
    QString home = qEnvironmentVariable(homeVariable);
    if (home.isEmpty())
        home = QDir::homePath() + homeDefault;
    QString dirs = qEnvironmentVariable(dirsVariable);
    if (dirs.isEmpty())
        dirs = dirsDefault;
    return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList applicationFolders()
{
    QStringList folders;
    for (const QString &data : xdgFolders("XDG_DATA_HOME", QStringLiteral("/.local/share"),
                                          "XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders.append(data + QStringLiteral("/applications"));
    return folders;
}

// The key=value lines of one [group] of a desktop-style file.
QHash<QString, QString> readGroup(const QString &path, const QString &group)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header line switches the group on or off, so a group that appears twice is read
            // as one, and a repeated key keeps its last value.
            inGroup = line == header;
            continue;
        }
        // Only the first equals sign splits the line, so a value may contain more of them. A line
        // without a key is skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0 && !line.startsWith(QLatin1Char('#')))
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

// Desktop entries that a mimeapps.list or mimeinfo.cache names for the type.
QStringList listedEntries(const QString &listFile, const QString &group, const QString &mimeType)
{
    return readGroup(listFile, group).value(mimeType).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QStringList entriesForType(const QString &mimeType)
{
    QStringList lists;
    for (const QString &config : xdgFolders("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS",
                                            QStringLiteral("/etc/xdg")))
        lists.append(config + QStringLiteral("/mimeapps.list"));
    for (const QString &folder : applicationFolders())
        lists.append(folder + QStringLiteral("/mimeapps.list"));

    // Explicit defaults come before the cache of all capable programs. Duplicates may remain, as
    // the caller stops at the first entry that yields a program.
    QStringList entries;
    for (const QString &list : lists)
        entries += listedEntries(list, QStringLiteral("Default Applications"), mimeType);
    for (const QString &folder : applicationFolders())
        entries += listedEntries(folder + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"), mimeType);
    return entries;
}

// The program of a desktop entry's Exec line, as an absolute path.
QString programOfEntry(const QString &entry)
{
    for (const QString &folder : applicationFolders()) {
        const QString path = folder + QLatin1Char('/') + entry;
        // The first folder that has the entry decides, even if its Exec line is missing, so a
        // user's copy hides the system's.
        if (!QFileInfo::exists(path))
            continue;
        const QStringList exec = QProcess::splitCommand(
            readGroup(path, QStringLiteral("Desktop Entry")).value(QStringLiteral("Exec")));
        if (exec.isEmpty())
            return QString();
        // Only the first word counts; placeholders such as %f are dropped, because the file is
        // passed as an argument of its own. "viewer %f" leads to a search for viewer in the PATH.
        const QString program = exec.first();
        return QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    }
    return QString();
}

} // namespace

QString FindAssociatedProgram(const QString &file)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    QStringList types = {type.name()};
    // The exact type comes first and its ancestors serve as fallback, so a C source file can still
    // open in a program registered only for text/plain.
    types += type.allAncestors();
    for (const QString &mimeType : types) {
        for (const QString &entry : entriesForType(mimeType)) {
            const QString program = programOfEntry(entry);
            if (!program.isEmpty())
                return program;
        }
    }
    return QString();
}

namespace {

QStringList readProgramTable()
{
    QFile file(ProgramTablePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const QString text = fromWin1252(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    // The two-character break must be the first alternative, or each CRLF would yield an extra
    // empty line.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // The final line break leaves an empty last item. If it stayed, an entry appended later would
    // follow a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString nameOfLine(const QString &line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // A line without an equals sign gets an empty name, which matches no extension, yet the line
    // survives a rewrite of the table.
    return equals < 0 ? QString() : line.left(equals);
}

} // namespace

QString ProgramTablePath()
{
    // The parts are joined without a separator, so the data folder must end in a slash. Asking for
    // the path also creates the folder.
    const QString folder = platform::programDataFolder() + QStringLiteral("PLUGINS/");
    try {
        CreateDirectoryChain(folder);
    } catch (const OrtivoError &) {
        // Without the folder the table simply cannot be read or written.
    }
    return folder + QStringLiteral("OpenFileEx.txt");
}

QString ProgramForExtension(const QString &extension)
{
    for (const QString &line : readProgramTable()) {
        if (nameOfLine(line).compare(extension, Qt::CaseInsensitive) == 0)
            return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    }
    return QString();
}

// Changes the first matching line in place, the same one ProgramForExtension finds, and keeps the
// other lines and their order; without a match the entry goes to the end.
void SetProgramForExtension(const QString &extension, const QString &program)
{
    QStringList lines = readProgramTable();
    const QString entry = extension + QLatin1Char('=') + program;
    bool replaced = false;
    for (QString &line : lines) {
        if (nameOfLine(line).compare(extension, Qt::CaseInsensitive) == 0) {
            line = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        lines.append(entry);
    const std::string bytes = toWin1252(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // QSaveFile replaces the old table only on commit, so a write that fails midway leaves the
    // former content. Failures are not reported.
    QSaveFile file(ProgramTablePath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.commit();
    }
}

OpeningProgram GetOpeningProgram(const QString &file, bool allowChoosing, bool onlyWithChoiceKey,
                                 const ProgramChooser &chooser)
{
    OpeningProgram result;
    // The empty program returned here later makes the worker use the desktop's opener.
    if (IsWebOrMailAddress(file))
        return result;
    // Only the last suffix counts: "a.tar.GZ" gives ".gz", and a name without a suffix gives a
    // lone dot.
    const QString extension = QStringLiteral(".") + QFileInfo(file).suffix().toLower();
    if (QFileInfo::exists(ProgramTablePath()))
        result.program = ProgramForExtension(extension);
    if (result.program.isEmpty())
        result.program = FindAssociatedProgram(file);

    const bool choose = allowChoosing && chooser.choose
                        && (!onlyWithChoiceKey || (chooser.choiceKeyHeld && chooser.choiceKeyHeld()));
    if (!choose)
        return result;
    // The suggestion is the desktop's association even when the table supplied the program; the
    // table's choice only sets the start folder.
    const std::optional<QString> chosen =
        chooser.choose(FindAssociatedProgram(file), QFileInfo(result.program).absolutePath());
    if (!chosen) {
        // The program found earlier stays in the result, so callers must check this flag before
        // using it.
        result.cancelled = true;
        return result;
    }
    SetProgramForExtension(extension, *chosen);
    result.program = *chosen;
    return result;
}

namespace {

// One start on a worker thread; it holds its own copies of the strings.
class TShellThreadJob : public QRunnable {
public:
    TShellThreadJob(QString program, QString file)
        : program_(std::move(program)), file_(std::move(file)) {}

    void run() override
    {
        // A failed start is not reported: opening a document is optional.
        if (program_.isEmpty()) {
            const QString opener = openerProgram();
            if (!opener.isEmpty())
                platform::startDetached(opener, {file_});
        } else {
            platform::startDetached(program_, {file_});
        }
    }

private:
    QString program_;
    QString file_;
};

QThreadPool &workerPool()
{
    // The pool is deliberately kept on the heap and never deleted, so no destructor waits for
    // running jobs at exit; WaitForDocumentStarts does that on request. Beyond five jobs at once,
    // further ones queue.
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(5);
        return threads;
    }();
    return *pool;
}

} // namespace

void OpenDocument(const QString &, const QString &file, bool allowChoosing,
                  const ProgramChooser &chooser)
{
    // The lookup and any dialog run on the calling thread; only the start itself moves to a
    // worker.
    const OpeningProgram opening = GetOpeningProgram(file, allowChoosing, true, chooser);
    if (opening.cancelled)
        return;
    // The pool deletes the job after run(), as QRunnable does by default.
    workerPool().start(new TShellThreadJob(opening.program, file));
}

void WaitForDocumentStarts()
{
    workerPool().waitForDone();
}

} // namespace common
