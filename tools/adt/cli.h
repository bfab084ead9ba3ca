#pragma once

#include "common/core/errors.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace ads {
class TAdsTable;
}
namespace tools {
class SaveFile;
}

// What the commands of adt share: usage errors, output, options and the table's path.
namespace adt {

// A call that does not fit the command: reported in one line, exit status 2.
class UsageError : public common::OrtivoError {
public:
    using common::OrtivoError::OrtivoError;
};

// Standard output: a failed write raises common::OrtivoError with the
// system's reason, so no command reports success for output that was lost.
void writeOut(const QByteArray &bytes);
void printOut(const QString &text);
// Flushes and closes standard output at the end of the program; raises as writeOut.
void closeStandardOutput();
// Standard error, for messages; a failure there has nowhere to be reported.
void printError(const QString &text);

// Where the records of a command go: standard output, or a file that is
// written whole under a temporary name and takes its name once complete.
class Output {
public:
    // Standard output when `file` is empty; an existing file is refused unless `replace`.
    Output(const QString &file, bool replace);
    ~Output();
    void write(const QByteArray &bytes);
    void finish();

private:
    std::unique_ptr<tools::SaveFile> file_;
    bool replace_;
};

// Removes "--name VALUE" from args and returns VALUE (fallback when absent).
QString takeOption(QStringList &args, const char *name, const QString &fallback = {});
bool takeFlag(QStringList &args, const char *name);
// Raises a usage error for an option that is left after the known ones were taken.
void rejectUnknownOptions(const QStringList &args);
// Raises a usage error unless there are `count` arguments (at least `count`
// with `orMore`), naming what is missing or left over and the command's form.
void requireArguments(const QStringList &args, qsizetype count, const char *synopsis, bool orMore = false);

// "1 Datensatz", "3 Datensätze".
QString counted(long long count, const char *singular, const char *plural);

// The table file's absolute path; ".adt" is added when the name has no extension.
QString tableFilePath(const QString &name);
std::unique_ptr<ads::TAdsTable> openTable(const QString &path, bool exclusive, bool readOnly);

int createTable(const QStringList &args);
int importCsv(const QStringList &args);

} // namespace adt
