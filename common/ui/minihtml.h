#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;
class QPaintDevice;

// Layout and drawing of the programs' small HTML dialect (bold, fonts and
// colours, line breaks, paragraphs, bullets, system icons, links). One routine
// serves every label that shows such text, so all of them draw alike.
namespace common::minihtml {

// The look a text starts with and the fixed settings of the label drawing it.
struct Style {
    QFont font;
    QColor textColor = Qt::black;
    QColor background = Qt::white; // the label's colour; blinking text takes it
    QColor linkColor = Qt::blue;
    QColor shadowColor = QColor(0x80, 0x80, 0x80);
    int shadowOffset = 2;
    bool wordWrap = true;
    bool ellipsis = false; // without wrapping: cut what does not fit with "…"
    const QPaintDevice *device = nullptr; // resolution for measuring; none: the screen's
};

// One piece of text as it was placed (recorded on request).
struct Fragment {
    QString text;
    QRect box; // horizontal extent and the piece's text band
    QFont font;
    QColor color;
    int line = 0;
    int link = -1; // index of the link the piece belongs to, -1 for none
};

struct Result {
    int height = 0;       // total height of the lines laid out
    int maxLineWidth = 0; // widest line, without a trailing space
    int lineCount = 0;
    int linkCount = 0;
    int hitLink = -1; // link under the hit point, -1 for none
    QString hitTarget;
    std::vector<Fragment> fragments;
};

struct Request {
    QRect rect;                      // the text rectangle
    QPainter *painter = nullptr;     // draws when set
    const QPoint *hitPoint = nullptr; // hit test: measure only, never cut at the bottom
    bool recordFragments = false;
};

// Entities ("&amp;", "&euro;", ...), the "<#" rule and CR/LF, applied once to
// a text before it is laid out.
QString PrepareText(QString text);

// Lays out (and with a painter draws) a prepared text.
Result Layout(const QString &prepared, const Style &style, const Request &request);

// "#RRGGBB", a basic colour name ("clred") or a system colour name
// ("clbtnface"); any other name gives black.
QColor ColorFromValue(const QString &value);

} // namespace common::minihtml
