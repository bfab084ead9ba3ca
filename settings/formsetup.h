#pragma once

#include "common/core/placement.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// Window layout persistence: a form's size, position, monitor and splitter
// sizes kept in the user mode settings file under one key prefix. The form is
// reached through TLayoutForm, so this code needs no widgets; the program's
// window layer adapts its real forms to it.
namespace settings {

// Default position of a form when none is stored.
enum TPlacementMode {
    pmCentre = 0,
    pmTopLeft = 1,
    pmTopRight = 2,
    pmBottomRight = 3,
    pmKeepPosition = 4,
};

// How a control docks in its parent.
enum class TAlign { None, Top, Bottom, Left, Right, Client };

// One control beside a splitter, as the splitter helper sees it.
struct TSplitterSibling {
    TAlign align = TAlign::None;
    bool visible = true;
    bool isTheSplitter = false;
};

// The splitter helper's rules over the splitter's siblings (in their parent's
// order, the splitter included).
namespace TSplitterHelper {
// Index of the control whose size the splitter stands for, -1 when none: the
// first visible sibling with the splitter's alignment, else the first visible
// one that does not fill the client area. None for a splitter that is not
// docked to an edge.
int ControlIndex(TAlign splitterAlign, const std::vector<TSplitterSibling> &siblings);
// Indexes of the controls that take a new size: every visible sibling other
// than the splitter and the client-filling one (none for an undocked splitter).
std::vector<int> ControlsToSize(TAlign splitterAlign, const std::vector<TSplitterSibling> &siblings);
// True when the size is a height (top or bottom docking), false for a width.
bool SizeIsHeight(TAlign splitterAlign);
} // namespace TSplitterHelper

// What the layout code needs of a form. Sizes are the form's own size (inside
// its frame), positions the top-left corner of its frame on the screen.
class TLayoutForm {
public:
    virtual ~TLayoutForm() = default;

    virtual QRect bounds() const = 0;
    virtual QSize minimumSize() const = 0; // 0: no limit
    virtual QSize maximumSize() const = 0; // 0: no limit
    virtual bool isMaximized() const = 0;
    // The frame around the form: outer size minus inner size (0 while the
    // window system has not framed it yet).
    virtual QSize frameExtra() const = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setPosition(QPoint topLeft) = 0;

    virtual common::placement::MonitorList monitors() const = 0;
    virtual QRect primaryWorkArea() const = 0;
    // Width and height of a three-dimensional window edge.
    virtual QSize edgeSize() const = 0;
    virtual int preferredMonitor() const = 0;
    virtual void setPreferredMonitor(int monitor) = 0;
    // Moves a framed form onto the preferred monitor's work area.
    virtual void placeOnMonitor() = 0;

    // Component names of the form's splitters, depth first; only the visible
    // ones when asked.
    virtual QStringList splitterNames(bool visibleOnly) const = 0;
    virtual int splitterSize(const QString &name) const = 0;
    virtual void setSplitterSize(const QString &name, int size) = 0;
};

// Reads the stored layout and applies it; returns the extra value stored
// under ".Add0" or the default. An empty folder means the default settings file.
// The default position is worked out from the outer size, and the restored
// size is cut so that the form with its frame fits into the work area of the
// monitor it lands on.
int RestoreFormLayout(TLayoutForm &form, const QString &folder, const std::string &prefix,
                      int defaultAdd0, int placementMode);

// Stores the layout; an extra value of -1 is not written. With the cascade
// offset the next form opens 50 pixels right of and below this one.
void SaveFormLayout(const TLayoutForm &form, const QString &folder, const std::string &prefix,
                    int add0, bool cascadeOffset);

// The default position of a form of the size for a placement mode (none for
// the mode that keeps the position).
std::optional<QPoint> DefaultPosition(int placementMode, const QRect &workArea, QSize size);

// A string list as comma text: items that hold a space, a control character,
// a comma or a double quote are put in double quotes with their quotes doubled.
QString CommaText(const QStringList &items);
// Comma text back into items; spaces outside quotes also separate items.
QStringList ParseCommaText(const QString &text);
// The value of the first "name=value" item whose name matches without regard
// to letter case; none when there is no such item.
std::optional<QString> CommaTextValue(const QStringList &items, const QString &name);

} // namespace settings
