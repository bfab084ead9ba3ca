/*
 * Makes a Qt window readable and adjustable for the layout code in settings. The two functions at
 * the end wrap the form in a WidgetLayoutForm for the length of one call, and through it the
 * settings code asks for bounds, monitors and splitter sizes and sets them. For a splitter the
 * adapter lists the sibling widgets with their docking sides and lets TSplitterHelper choose the
 * controls that carry its size.
 */
#include "helpview/ui/formlayout.h"

#include "common/ui/monitors.h"
#include "settings/formsetup.h"
#include "widgets/splitterx.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace helpview {

namespace {

// Edge width of a three-dimensional window frame, as the programs always had it.
const QSize kEdgeSize(2, 2);

// Gives the docking side in the terms of the settings code. A widget without the property, or with
// a text not listed here, counts as not docked.
settings::TAlign alignOf(const QWidget *widget)
{
    if (const auto *splitter = qobject_cast<const TSplitterX *>(widget)) {
        switch (splitter->align()) {
        case TSplitterX::alTop: return settings::TAlign::Top;
        case TSplitterX::alBottom: return settings::TAlign::Bottom;
        case TSplitterX::alLeft: return settings::TAlign::Left;
        case TSplitterX::alRight: return settings::TAlign::Right;
        }
    }
    // Other controls say how they dock through the dynamic property "Align".
    const QString align = widget->property("Align").toString();
    if (align == QLatin1String("alTop"))
        return settings::TAlign::Top;
    if (align == QLatin1String("alBottom"))
        return settings::TAlign::Bottom;
    if (align == QLatin1String("alLeft"))
        return settings::TAlign::Left;
    if (align == QLatin1String("alRight"))
        return settings::TAlign::Right;
    if (align == QLatin1String("alClient"))
        return settings::TAlign::Client;
    return settings::TAlign::None;
}

// Two lists in step: widgets[i] is the control that siblings[i] describes, so an index the helper
// finds in one is good for the other.
struct SplitterNeighbours {
    std::vector<QWidget *> widgets;
    std::vector<settings::TSplitterSibling> siblings;
};

SplitterNeighbours neighboursOf(const TSplitterX *splitter)
{
    SplitterNeighbours result;
    const QWidget *parent = splitter->parentWidget();
    if (!parent)
        return result;
    for (QObject *child : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // A child that is a window of its own, such as a dialog, takes no part in the docking.
        if (!widget || widget->isWindow())
            continue;
        result.widgets.push_back(widget);
        // isHidden() and not isVisible(), because a layout may be restored before the form is
        // shown, when isVisible() is false for all its children. The splitter itself stays in the
        // list, marked by the last value.
        result.siblings.push_back({alignOf(widget), !widget->isHidden(), widget == splitter});
    }
    return result;
}

class WidgetLayoutForm : public settings::TLayoutForm {
public:
    explicit WidgetLayoutForm(QWidget *form) : form_(form) {}

    // pos() is the corner of the frame while size() leaves the frame out, so this is not
    // geometry(). frameExtra() gives the difference, which is zero as long as the window has no
    // frame.
    QRect bounds() const override { return QRect(form_->pos(), form_->size()); }
    QSize minimumSize() const override { return form_->minimumSize(); }
    QSize maximumSize() const override
    {
        // Qt expresses "no limit" by QWIDGETSIZE_MAX; here it becomes 0, for width and height
        // separately.
        const QSize maximum = form_->maximumSize();
        return {maximum.width() >= QWIDGETSIZE_MAX ? 0 : maximum.width(),
                maximum.height() >= QWIDGETSIZE_MAX ? 0 : maximum.height()};
    }
    bool isMaximized() const override { return form_->isMaximized(); }
    QSize frameExtra() const override { return form_->frameGeometry().size() - form_->size(); }
    // A work area smaller than the form's minimum lowers the minimum.
    void setSize(QSize size) override
    {
        // The minimum goes down first, as resize() would stop at it. With a minimum of 500 × 400,
        // a size of 480 × 600 lowers it to 480 × 400.
        form_->setMinimumSize(form_->minimumSize().boundedTo(size));
        form_->resize(size);
    }
    void setPosition(QPoint topLeft) override { form_->move(topLeft); }

    common::placement::MonitorList monitors() const override { return common::CurrentMonitors(); }
    QRect primaryWorkArea() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }
    QSize edgeSize() const override { return kEdgeSize; }
    int preferredMonitor() const override { return common::GetPreferredMonitor(); }
    void setPreferredMonitor(int monitor) override { common::SetPreferredMonitor(monitor); }
    void placeOnMonitor() override { common::PlaceFormOnMonitor(form_, false); }

    QStringList splitterNames(bool visibleOnly) const override
    {
        QStringList names;
        // The search goes through all levels of children. A splitter without an object name is
        // left out, since the name is what its size is asked for and set by.
        for (const TSplitterX *splitter : form_->findChildren<TSplitterX *>()) {
            if (!splitter->objectName().isEmpty() && (!visibleOnly || !splitter->isHidden()))
                names.append(splitter->objectName());
        }
        return names;
    }

    int splitterSize(const QString &name) const override
    {
        const TSplitterX *splitter = form_->findChild<TSplitterX *>(name);
        if (!splitter)
            return -1;
        const SplitterNeighbours neighbours = neighboursOf(splitter);
        const settings::TAlign align = alignOf(splitter);
        const int index = settings::TSplitterHelper::ControlIndex(align, neighbours.siblings);
        if (index < 0)
            return -1;
        const QWidget *control = neighbours.widgets[index];
        return settings::TSplitterHelper::SizeIsHeight(align) ? control->height() : control->width();
    }

    void setSplitterSize(const QString &name, int size) override
    {
        const TSplitterX *splitter = form_->findChild<TSplitterX *>(name);
        // splitterSize() answers -1 when there is no size to tell; such a value changes nothing
        // here.
        if (!splitter || size < 0)
            return;
        const SplitterNeighbours neighbours = neighboursOf(splitter);
        const settings::TAlign align = alignOf(splitter);
        const bool height = settings::TSplitterHelper::SizeIsHeight(align);
        for (int index : settings::TSplitterHelper::ControlsToSize(align, neighbours.siblings)) {
            // A width given to a control docked at the top or bottom (or a
            // height to one docked at a side) has no effect: it spans its parent.
            QWidget *control = neighbours.widgets[index];
            if (settings::TSplitterHelper::SizeIsHeight(neighbours.siblings[index].align) != height)
                continue;
            // The size is fixed, not just set, because the next pass of the parent's layout would
            // undo a plain resize.
            if (height)
                control->setFixedHeight(size);
            else
                control->setFixedWidth(size);
        }
    }

private:
    QWidget *form_;
};

} // namespace

int RestoreFormLayout(QWidget *form, const QString &folder, const std::string &prefix, int defaultAdd0,
                      int placementMode)
{
    // The adapter does not own the form and is gone when the call returns.
    WidgetLayoutForm layout(form);
    return settings::RestoreFormLayout(layout, folder, prefix, defaultAdd0, placementMode);
}

void SaveFormLayout(QWidget *form, const QString &folder, const std::string &prefix, int add0,
                    bool cascadeOffset)
{
    WidgetLayoutForm layout(form);
    settings::SaveFormLayout(layout, folder, prefix, add0, cascadeOffset);
}

} // namespace helpview
