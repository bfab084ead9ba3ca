/*
 * Imports a page as a topic, exports a topic to HTML, PDF or text, and describes a topic, along
 * with the output functions used for printing. Import and export check the target's ending and the
 * overwrite rule before loading anything, and have all bytes in memory before they write. A failed
 * write to standard output is not reported where it happens: its error code waits in
 * standardOutputError until closeStandardOutput turns it into a message, so that call has to come
 * after the last output.
 */
#include "helpdoc.h"
#include "files.h"
#include "pages.h"

#include "common/core/systemerror.h"

#include "richview/plaintext.h"
#include "richview/rvfformat.h"
#include "richview/rvfreader.h"
#include "richview/rvfwriter.h"
#include "richview/rvprint.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <cerrno>
#include <cstdio>

namespace helpdoc {

namespace {

// The first failure to write standard output (an errno value), 0 while all went well.
int standardOutputError = 0;

} // namespace

// Callers need not check each line, since a short write is remembered for closeStandardOutput.
void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Only the first failure is kept, so later ones do not hide the cause. EIO steps in when errno
    // is 0, because 0 stands for success here.
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) != std::size_t(bytes.size())
        && standardOutputError == 0)
        standardOutputError = errno != 0 ? errno : EIO;
}

// Only exactly 1 takes the singular: 0 gives "0 Probleme", 1 gives "1 Problem". The nouns are read
// as UTF-8 because some contain umlauts.
QString counted(int count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? one : many));
}

// Returns the message for the first failure, or empty text when all output got through. Standard
// output is closed afterwards, so neither out nor this function may be called again.
QString closeStandardOutput()
{
    // Output is buffered, so an error such as a full disk may show up only now, after each fwrite
    // seemed to succeed.
    if (std::fflush(stdout) != 0 && standardOutputError == 0)
        standardOutputError = errno;
    if (std::fclose(stdout) != 0 && standardOutputError == 0)
        standardOutputError = errno;
    if (standardOutputError == 0)
        return {};
    return QStringLiteral("Die Standardausgabe kann nicht geschrieben werden: %1.")
        .arg(common::SystemErrorText(standardOutputError));
}

// The result is ignored, as there is no further channel on which to report a failure of standard
// error.
void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

namespace {

void printWarnings(const QString &page, const QStringList &warnings)
{
    for (const QString &warning : warnings)
        err(QStringLiteral("helpdoc: %1: Warnung: %2\n").arg(page, warning));
}

// HTML of the topic with its pictures written into the page as data addresses,
// so the exported file stands on its own.
QByteArray htmlWithPictures(const richview::RvDocument &document)
{
    QString html = document.toHtml();
    // Relies on toHtml putting src directly after the tag name; the group captures the address
    // without its quotes.
    static const QRegularExpression source(QStringLiteral(R"re(<img src="([^"]*)")re"));
    QString result;
    qsizetype last = 0;
    for (auto it = source.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        QString name = match.captured(1);
        // The name was escaped for the attribute and is needed in plain form. The ampersand has to
        // come last: "&amp;lt;" must end as "&lt;", but would become "<" if it were replaced
        // first.
        name.replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        const auto picture = document.pictures().constFind(QUrl(name).toString());
        // An address without an embedded picture stays as it is: last does not move, so the tag is
        // copied along with the next piece.
        if (picture == document.pictures().constEnd())
            continue;
        // Copies everything since the previous address, then puts the data in place of this one.
        // In '<p><img src="a.png" />' the address runs from 13 to 18, so the first 13 characters
        // are copied and last becomes 18, leaving the closing quote for the next piece.
        result += QStringView(html).mid(last, match.capturedStart(1) - last);
        result += QStringLiteral("data:image/%1;base64,").arg(QString::fromLatin1(picture->format));
        result += QString::fromLatin1(picture->data.toBase64());
        last = match.capturedEnd(1);
    }
    result += QStringView(html).mid(last);
    return result.toUtf8();
}

// The title a topic shows: its own, else its first heading, else its file name.
QString topicTitle(const richview::RvDocument &document, const QString &path)
{
    // A title made of blanks counts as none.
    const QString own = document.properties().value(QStringLiteral("title")).trimmed();
    if (!own.isEmpty())
        return own;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0 && !block.text().trimmed().isEmpty())
            return block.text().trimmed();
    }
    // Only the last ending is removed, so "a.b.rvf" gives "a.b".
    return QFileInfo(path).completeBaseName();
}

} // namespace

int importPage(const QString &input, const QString &output, const Options &options)
{
    // The ending is compared in lower case, so .RVF is accepted too.
    if (QFileInfo(output).suffix().toLower() != QLatin1String("rvf"))
        throw UsageError(QStringLiteral("das Ziel „%1“ muss auf .rvf enden").arg(output));
    checkOverwrite(output, options);
    richview::RvDocument document;
    const ImportedPage imported = importPageInto(input, QFileInfo(input).absolutePath(), document, options);
    printWarnings(input, imported.warnings);
    // The force option is passed on again because the conversion lies between checkOverwrite and
    // this write.
    writeFileSafely(output, richview::EncodeRvf(document), options.force);
    return 0;
}

int exportTopic(const QString &input, const QString &output, const Options &options)
{
    const QString suffix = QFileInfo(output).suffix().toLower();
    if (suffix != QLatin1String("html") && suffix != QLatin1String("htm") && suffix != QLatin1String("pdf")
        && suffix != QLatin1String("txt"))
        throw UsageError(QStringLiteral("das Ziel „%1“ muss auf .html, .pdf oder .txt enden").arg(output));
    checkOverwrite(output, options);
    richview::RvDocument document;
    loadTopic(input, document);
    QByteArray bytes;
    if (suffix == QLatin1String("pdf")) {
        int pages = 0;
        bytes = richview::PrintDocumentToPdfBytes(document, topicTitle(document, input), pages);
        // Thrown before anything is written, so a topic without pages leaves an existing target as
        // it was.
        if (pages == 0)
            throw common::OrtivoError(QStringLiteral("„%1“ ist leer; es gibt keine Seite für das PDF.").arg(input));
    } else if (suffix == QLatin1String("txt")) {
        bytes = richview::PlainTextOf(document).toUtf8();
    } else {
        bytes = htmlWithPictures(document);
    }
    writeFileSafely(output, bytes, options.force);
    return 0;
}

// Prints what could be read even when the reader reports an error; that error follows at the end,
// with exit code 1. A file that does not look like RVF is refused before any output.
int infoTopic(const QString &input)
{
    const QByteArray bytes = readWholeFile(input, richview::rvf::kMaxFileSize);
    if (!richview::LooksLikeRvf(bytes))
        throw common::OrtivoError(QStringLiteral("„%1“ ist kein Hilfethema (.rvf).").arg(input));
    richview::RvDocument document;
    // result.ok is deliberately looked at only after the listing, so a damaged topic can still be
    // described as far as it was read.
    const richview::RvfReadResult result = richview::ReadRvf(bytes, document, QTextCursor(&document));

    out(QStringLiteral("Datei: %1 (%2 Bytes)\n").arg(input).arg(bytes.size()));
    out(QStringLiteral("Version: %1.%2\n").arg(result.majorVersion).arg(result.minorVersion));
    for (auto it = document.properties().constBegin(); it != document.properties().constEnd(); ++it)
        out(QStringLiteral("Eigenschaft %1: %2\n").arg(it.key(), it.value()));
    QStringList textStyles;
    QStringList paraStyles;
    for (const richview::NamedStyle &style : document.styles())
        (style.kind == richview::NamedStyle::Text ? textStyles : paraStyles).append(style.name);
    out(QStringLiteral("Textvorlagen: %1\n").arg(textStyles.join(QStringLiteral(", "))));
    out(QStringLiteral("Absatzvorlagen: %1\n").arg(paraStyles.join(QStringLiteral(", "))));
    out(QStringLiteral("Absätze: %1\n").arg(result.paragraphs));
    out(QStringLiteral("Tabellen: %1\n").arg(result.tables));
    // Qt counts the closing paragraph separator, so an empty document has one character and is
    // shown with 0.
    out(QStringLiteral("Zeichen: %1\n").arg(document.characterCount() - 1));
    qint64 pictureBytes = 0;
    for (const richview::Picture &picture : document.pictures())
        pictureBytes += picture.data.size();
    out(QStringLiteral("Bilder im Text: %1; eingebettete Bilder: %2 (%3 Bytes)\n")
            .arg(result.pictures)
            .arg(document.pictures().size())
            .arg(pictureBytes));
    for (auto it = document.pictures().constBegin(); it != document.pictures().constEnd(); ++it)
        out(QStringLiteral("  %1: %2, %3 × %4 Pixel, %5 Bytes\n")
                .arg(it.key(), QString::fromLatin1(it->format))
                .arg(it->size.width())
                .arg(it->size.height())
                .arg(it->data.size()));
    if (!result.ok) {
        err(QStringLiteral("helpdoc: „%1“: %2\n").arg(input, result.error));
        return 1;
    }
    return 0;
}

} // namespace helpdoc
