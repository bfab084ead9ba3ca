/*
 * Gives the commands their shared path from argument list to output. Options are taken out of the
 * list first, then leftovers starting with "--" are refused, and only then are the positional
 * arguments counted, since each step relies on the list as the one before left it. Records pass
 * through Output to standard output or to a file, and a file is committed only by finish().
 */
#include "cli.h"

#include "savefile.h"

#include "ads/table.h"
#include "common/core/systemerror.h"

#include <QFileInfo>

#include <cerrno>

namespace adt {

namespace {

// Taking errno as an argument saves it before building the message can change it.
[[noreturn]] void outputFailed(int error)
{
    throw common::OrtivoError(
        QStringLiteral("Die Ausgabe kann nicht geschrieben werden: %1.").arg(common::SystemErrorText(error)), error);
}

} // namespace

void writeOut(const QByteArray &bytes)
{
    // Without the flush, a full disk could go unnoticed until standard output is closed.
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) != std::size_t(bytes.size())
        || std::fflush(stdout) != 0)
        outputFailed(errno);
}

void printOut(const QString &text)
{
    writeOut(text.toUtf8());
}

void closeStandardOutput()
{
    if (std::fclose(stdout) != 0)
        outputFailed(errno);
}

void printError(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

Output::Output(const QString &file, bool replace) : replace_(replace)
{
    // file_ stays null, which write() and finish() take to mean standard output.
    if (file.isEmpty())
        return;
    if (!replace && QFileInfo::exists(file))
        throw common::OrtivoError(QStringLiteral("Die Datei %1 gibt es schon. Mit --force wird sie ersetzt.").arg(file));
    file_ = std::make_unique<tools::SaveFile>(file);
}

// Defined here because the header only declares SaveFile, and unique_ptr needs the complete type
// to delete it.
Output::~Output() = default;

void Output::write(const QByteArray &bytes)
{
    if (file_)
        file_->write(bytes);
    else
        writeOut(bytes);
}

void Output::finish()
{
    if (file_)
        file_->commit(replace_);
}

// Takes the first occurrence only: from "a --x 5 b" it returns "5" and leaves "a b". A repeated
// option stays in args for rejectUnknownOptions() to refuse.
QString takeOption(QStringList &args, const char *name, const QString &fallback)
{
    const qsizetype at = args.indexOf(QLatin1String(name));
    if (at < 0)
        return fallback;
    if (at + 1 >= args.size())
        throw UsageError(QStringLiteral("nach %1 fehlt der Wert").arg(QLatin1String(name)));
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

bool takeFlag(QStringList &args, const char *name)
{
    return args.removeAll(QLatin1String(name)) > 0;
}

void rejectUnknownOptions(const QStringList &args)
{
    // A lone "-" passes, as it can name standard input.
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("--")))
            throw UsageError(QStringLiteral("unbekannte Option \"%1\"").arg(arg));
    }
}

void requireArguments(const QStringList &args, qsizetype count, const char *synopsis, bool orMore)
{
    const QString form = QStringLiteral(" (Aufruf: %1)").arg(QString::fromUtf8(synopsis));
    if (args.size() < count)
        throw UsageError(QStringLiteral("zu wenige Argumente") + form);
    if (args.size() > count && !orMore)
        throw UsageError(QStringLiteral("überzähliges Argument \"%1\"").arg(args[count]) + form);
}

QString counted(long long count, const char *singular, const char *plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? singular : plural));
}

QString tableFilePath(const QString &name)
{
    QString path = QFileInfo(name).absoluteFilePath();
    // Only the file name is tested, so "v1.2/kunden" still becomes "v1.2/kunden.adt".
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QStringLiteral(".adt");
    return path;
}

std::unique_ptr<ads::TAdsTable> openTable(const QString &path, bool exclusive, bool readOnly)
{
    auto table = std::make_unique<ads::TAdsTable>();
    table->SetTableName(QFileInfo(path).absoluteFilePath());
    table->SetExclusive(exclusive);
    table->SetReadOnly(readOnly);
    table->Open();
    if (!table->TransferNote().isEmpty()) // a damaged switch journal was set aside: said once
        printError(QStringLiteral("adt: ") + table->TransferNote() + QLatin1Char('\n'));
    return table;
}

} // namespace adt
