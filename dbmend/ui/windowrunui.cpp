#include "dbmend/ui/windowrunui.h"

#include "msgbox/sb.h"
#include "common/ui/busycursor.h"
#include "common/ui/windowutils.h"
#include "dbmend/ui/progresswindow.h"

namespace dbmend {

// The window shows the wait by its busy cursor; the text is for a terminal.
void TWindowRunUi::ShowWaiting(const QString &)
{
    common::BusyCursorOn();
    waiting_ = true;
    common::RepaintAllWindows();
}

// A box after a wait (the wait failed) is answered with the normal cursor.
void TWindowRunUi::endWaiting()
{
    if (!waiting_)
        return;
    BusyCursorOff();
}

void TWindowRunUi::ShowMessage(const QString &html)
{
    endWaiting();
    common::ShowHtmlMessage(html);
    common::RepaintAllWindows();
}

bool TWindowRunUi::AskQuestion(const QString &html)
{
    endWaiting();
    const bool confirmed = common::AskHtmlQuestion(html);
    common::RepaintAllWindows();
    return confirmed;
}

bool TWindowRunUi::AskInput(QString &text, const QString &html)
{
    endWaiting();
    const bool accepted = common::AskHtmlInput(text, html);
    common::RepaintAllWindows();
    return accepted;
}

void TWindowRunUi::BusyCursorOn()
{
    waiting_ = false;
    common::BusyCursorOn();
}

void TWindowRunUi::BusyCursorOff()
{
    waiting_ = false;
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
