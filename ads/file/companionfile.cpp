/*
 * Finds the file that belongs beside a table file under the same base name, or makes up the name
 * for a new one. CompanionFile() tries the name NewCompanionFile() would give, then lower and
 * upper case, and lists the folder only when these exact names are missing.
 */
#include "ads/file/companionfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace ads {

namespace {

bool isUpperCase(const QString &text)
{
    // Text without letters, such as "123", equals its own upper case; the last test keeps it from
    // counting as upper case.
    return !text.isEmpty() && text == text.toUpper() && text != text.toLower();
}

bool exists(const QString &path)
{
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString besideTable(const QFileInfo &table, const QString &extension)
{
    return table.dir().filePath(table.completeBaseName() + extension);
}

// A name as a folder listing's pattern that matches just that name.
QString literalPattern(const QString &name)
{
    // Each wildcard character is put in brackets of its own: "K[1]" becomes "K[[]1]".
    QString pattern;
    for (const QChar c : name) {
        if (c == QLatin1Char('[') || c == QLatin1Char('*') || c == QLatin1Char('?'))
            pattern += QLatin1Char('[') + c + QLatin1Char(']');
        else
            pattern += c;
    }
    return pattern;
}

// A companion whose extension is neither all lower nor all upper case
// (".Adm"): only a listing of the folder finds it.
QString mixedCaseCompanion(const QFileInfo &table, const QString &extension)
{
    const QString wanted = table.completeBaseName() + extension;
    const QStringList candidates =
        table.dir().entryList({literalPattern(table.completeBaseName()) + QStringLiteral(".*")},
                              QDir::Files | QDir::System | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
    // The pattern also lets "KUNDEN.alt.adm" through for the base name "KUNDEN"; the length test
    // drops it. With several matches the first by name wins.
    for (const QString &name : candidates)
        if (name.size() == wanted.size() && name.startsWith(table.completeBaseName())
            && name.endsWith(extension, Qt::CaseInsensitive))
            return table.dir().filePath(name);
    return {};
}

} // namespace

QString NewCompanionFile(const QString &tablePath, const QString &extension)
{
    const QFileInfo table(tablePath);
    return besideTable(table, isUpperCase(table.suffix()) ? extension.toUpper() : extension.toLower());
}

QString CompanionFile(const QString &tablePath, const QString &extension)
{
    const QFileInfo table(tablePath);
    const QString preferred = NewCompanionFile(tablePath, extension);
    if (exists(preferred))
        return preferred;
    for (const QString &variant : {extension.toLower(), extension.toUpper()}) {
        const QString path = besideTable(table, variant);
        if (path != preferred && exists(path))
            return path;
    }
    const QString mixed = mixedCaseCompanion(table, extension);
    return mixed.isEmpty() ? preferred : mixed;
}

} // namespace ads
