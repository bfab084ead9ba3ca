#include "dbmend/ui/windowrunui.h"

#include "common/box/sb.h"
#include "common/ui/busycursor.h"
#include "common/ui/windowutils.h"
#include "dbmend/ui/progresswindow.h"

namespace dbmend {

void TWindowRunUi::ShowMessage(const QString &html)
{
    common::ShowHtmlMessage(html);
}

bool TWindowRunUi::AskQuestion(const QString &html)
{
    return common::AskHtmlQuestion(html);
}

bool TWindowRunUi::AskInput(QString &text, const QString &html)
{
    return common::AskHtmlInput(text, html);
}

void TWindowRunUi::BusyCursorOn()
{
    common::BusyCursorOn();
}

void TWindowRunUi::BusyCursorOff()
{
    common::BusyCursorOff();
}

void TWindowRunUi::ProcessPaintMessages()
{
    common::ProcessPaintMessages();
}

void TWindowRunUi::ShowProgress(const QString &html, int minimum, int maximum, int position)
{
    dbmend::ShowProgress(html, minimum, maximum, position);
}

void TWindowRunUi::StepProgress(const QString &html, int position)
{
    dbmend::StepProgress(html, position);
}

void TWindowRunUi::CloseProgress()
{
    dbmend::CloseProgress();
}

} // namespace dbmend
