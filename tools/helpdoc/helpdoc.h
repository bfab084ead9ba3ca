#pragma once

#include "common/core/errors.h"

#include <QString>
#include <QStringList>

#include <cstdio>

// The commands of the authors' tool. Each returns the exit code: 0 all fine,
// 1 problems found (each one printed). Wrong use raises UsageError (exit 2).
namespace helpdoc {

class UsageError : public common::OrtivoError {
public:
    using common::OrtivoError::OrtivoError;
};

struct Options {
    bool force = false;
    bool linksAsText = false; // --links text: links become plain text
    int limit = 20;           // --limit N: at most N search results
};

// "1 Seite", "2 Seiten": the number with the noun in the form it needs.
QString counted(int count, const char *one, const char *many);

int importPage(const QString &input, const QString &output, const Options &options);
int exportTopic(const QString &input, const QString &output, const Options &options);
int infoTopic(const QString &input);
int checkHelpFolder(const QString &folder);
int buildHelpFolder(const QString &source, const QString &target, const Options &options);
// Prints the best `limit` topics for the query; 1 when none was found.
int searchHelpFolder(const QString &folder, const QString &query, int limit);

// Output helpers: UTF-8 text to stdout or stderr.
void out(const QString &text);
void err(const QString &text);

// Flushes and closes standard output; the reason when something written to
// it did not arrive, else an empty text.
QString closeStandardOutput();

// The kind of page a file name promises by its ending.
enum class PageKind { Html, Markdown, None };
PageKind pageKindOf(const QString &path);

} // namespace helpdoc
