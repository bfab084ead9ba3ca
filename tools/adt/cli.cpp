#include "cli.h"

#include "ads/adstable.h"

#include <QFileInfo>

namespace adt {

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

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
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("--")))
            throw UsageError(QStringLiteral("unbekannte Option \"%1\"").arg(arg));
    }
}

QString counted(long long count, const char *singular, const char *plural)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? singular : plural));
}

QString tableFilePath(const QString &name)
{
    QString path = QFileInfo(name).absoluteFilePath();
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
    return table;
}

} // namespace adt
