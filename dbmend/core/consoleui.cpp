/*
 * Turns the run's mini-HTML into plain text and answers its user-interface calls on one stream
 * without waiting for a person. Messages are only collected; refused questions, waiting texts and
 * progress are written at once. ShowProgress sets range and step text, StepProgress moves the
 * position, and drawBar paints both on a terminal. The barOpen_ flag ties them together: while a
 * bar line is open, print ends it with a newline before writing.
 */
#include "dbmend/core/consoleui.h"

#include <QRegularExpression>

namespace dbmend {

namespace {

constexpr int kBarWidth = 30;

} // namespace

QString PlainText(const QString &html)
{
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>|\\r\\n"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    text.replace(lineBreak, QStringLiteral("\n"));
    // Tags go before the entities are decoded, so an escaped "&lt;b&gt;" survives as the visible
    // text "<b>".
    text.remove(tag);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // The ampersand comes last, so "&amp;lt;" ends as "&lt;" and is not decoded a second time to
    // "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

void TConsoleRunUi::print(const QString &line)
{
    if (barOpen_) {
        std::fputc('\n', err_);
        barOpen_ = false;
    }
    std::fprintf(err_, "%s\n", line.toUtf8().constData());
    std::fflush(err_);
}

void TConsoleRunUi::ShowMessage(const QString &html)
{
    messages_.append(PlainText(html));
}

bool TConsoleRunUi::AskQuestion(const QString &html)
{
    // The raw HTML is compared, so the question must match the constructor's text character for
    // character.
    if (html == confirmedQuestion_)
        return true;
    print(PlainText(html) + QStringLiteral("\n-> Nein (Stapelbetrieb)"));
    return false;
}

bool TConsoleRunUi::AskInput(QString &, const QString &html)
{
    print(PlainText(html) + QStringLiteral("\n-> abgebrochen (Stapelbetrieb)"));
    return false;
}

void TConsoleRunUi::SetTablePosition(int table, int tables)
{
    tablePosition_ = QStringLiteral("Tabelle %1 von %2: ").arg(table).arg(tables);
}

void TConsoleRunUi::ShowProgress(const QString &html, int minimum, int maximum, int position)
{
    step_ = tablePosition_ + PlainText(html).simplified();
    minimum_ = std::max(minimum, 1);
    // The maximum ends above the minimum, so drawBar has no zero span to divide by: 0 to 0 becomes
    // 1 to 2.
    maximum_ = std::max({maximum, 1, minimum_ + 1});
    position_ = position;
    // No percentage equals -1, so a new step is painted even at 0 %.
    shownPercent_ = -1;
    if (terminal_)
        drawBar();
    else
        print(step_);
}

void TConsoleRunUi::StepProgress(const QString &html, int position)
{
    if (!html.isEmpty() && tablePosition_ + PlainText(html).simplified() != step_) {
        step_ = tablePosition_ + PlainText(html).simplified();
        if (!terminal_)
            print(step_);
    }
    position_ = position;
    if (terminal_)
        drawBar();
}

void TConsoleRunUi::CloseProgress()
{
    if (barOpen_) {
        std::fputc('\n', err_);
        std::fflush(err_);
        barOpen_ = false;
    }
}

// Redraws the bar only when its percentage changes, so a step per record
// costs no output.
void TConsoleRunUi::drawBar()
{
    const qint64 span = qint64(maximum_) - minimum_;
    // Range 1 to 201 at position 51 gives 50 * 100 / 200 = 25 %, which fills 7 of the 30 places.
    const int percent = static_cast<int>(qBound(qint64(0), (qint64(position_) - minimum_) * 100 / span, qint64(100)));
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    const int filled = percent * kBarWidth / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char(' '));
    std::fprintf(err_, "\r[%s] %3d%% %s\x1b[K", bar.toUtf8().constData(), percent, step_.toUtf8().constData());
    std::fflush(err_);
    barOpen_ = true;
}

} // namespace dbmend
