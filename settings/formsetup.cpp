/*
 * Restores and saves a form's size, position, monitor, extra number and splitter sizes as settings
 * entries that share a key prefix. Restoring reads the monitor first, because the bounds are
 * applied while that monitor is the preferred one, and sets the splitters last. Saving writes the
 * same keys, so a key has to change on both sides together. The splitter sizes share one entry, a
 * comma text of "name=size" items that CommaText builds and ParseCommaText and CommaTextValue take
 * apart. The splitter rules work on plain sibling lists and touch no form.
 */
#include "settings/formsetup.h"

#include "common/core/win1252.h"
#include "settings/usermode.h"

#include <algorithm>

namespace settings {

namespace {

// A stored monitor number above this is ignored, just like one beyond the form's monitor list.
const int kLastMonitorNumber = 255;

std::string keyOf(const std::string &prefix, const char *suffix)
{
    return prefix + suffix;
}

bool isEdgeAlign(TAlign align)
{
    return align == TAlign::Top || align == TAlign::Bottom || align == TAlign::Left
           || align == TAlign::Right;
}

// A stored size held inside the form's limits (0 meaning no limit).
int clampedSize(int value, int minimum, int maximum)
{
    // The minimum is tested first, so it wins over a smaller maximum: 100 with limits 200 and 150
    // gives 200.
    if (minimum != 0 && value < minimum)
        return minimum;
    if (maximum != 0 && value > maximum)
        return maximum;
    return value;
}

// Saving and restoring both build the name here, so they agree: prefix "Main" and splitter
// "Split1" give "Main.Split1", stored as "Main.Split1=120".
QString splitterItemName(const std::string &prefix, const QString &splitter)
{
    return common::fromWin1252(prefix) + QLatin1Char('.') + splitter;
}

int applyBounds(TLayoutForm &form, const QString &folder, const std::string &prefix, int defaultAdd0,
                int placementMode)
{
    const QRect current = form.bounds();
    const QSize frame = form.frameExtra();
    // Worked out from the size the form has on entry, before a stored size is read. No value means
    // the position is kept: .Left and .Top are then not read either, and the current corner only
    // helps to choose the landing work area.
    const std::optional<QPoint> defaultPosition =
        DefaultPosition(placementMode, form.primaryWorkArea(), current.size() + frame);
    const QSize minimum = form.minimumSize();
    const QSize maximum = form.maximumSize();
    const int width = clampedSize(UserModeReadInteger(keyOf(prefix, ".Width"), current.width(), folder),
                                  minimum.width(), maximum.width());
    const int height =
        clampedSize(UserModeReadInteger(keyOf(prefix, ".Height"), current.height(), folder),
                    minimum.height(), maximum.height());
    QPoint position = current.topLeft();
    if (defaultPosition) {
        position.setX(UserModeReadInteger(keyOf(prefix, ".Left"), defaultPosition->x(), folder));
        position.setY(UserModeReadInteger(keyOf(prefix, ".Top"), defaultPosition->y(), folder));
    }
    const QRect landing =
        common::placement::LandingWorkArea(form.monitors(), form.preferredMonitor(), position);
    // Only the size is fitted here, to the work area chosen for the position. The position is
    // passed on as it is, and placeOnMonitor runs after both are set.
    form.setSize(common::placement::FitIntoWorkArea({width, height}, frame, landing));
    if (defaultPosition)
        form.setPosition(position);
    const int add0 = UserModeReadInteger(keyOf(prefix, ".Add0"), defaultAdd0, folder);
    form.placeOnMonitor();
    return add0;
}

void restoreSplitters(TLayoutForm &form, const QString &folder, const std::string &prefix)
{
    const QStringList items =
        ParseCommaText(common::fromWin1252(UserModeReadString(keyOf(prefix, ".Splitters"), "", folder)));
    for (const QString &name : form.splitterNames(false)) {
        const std::optional<QString> value = CommaTextValue(items, splitterItemName(prefix, name));
        bool ok = false;
        // A missing, non-numeric or negative value leaves the splitter alone, while 0 is accepted.
        // Hidden splitters are restored too, although only visible ones are saved.
        const int size = value ? value->trimmed().toInt(&ok) : -1;
        if (ok && size >= 0)
            form.setSplitterSize(name, size);
    }
}

void saveSplitters(const TLayoutForm &form, const QString &folder, const std::string &prefix)
{
    QStringList items;
    for (const QString &name : form.splitterNames(true))
        items.append(splitterItemName(prefix, name) + QLatin1Char('=')
                     + QString::number(form.splitterSize(name)));
    // With no visible splitter nothing is written, rather than an empty list.
    if (!items.isEmpty())
        UserModeWriteString(keyOf(prefix, ".Splitters"), common::toWin1252(CommaText(items)), folder);
}

bool needsQuotes(const QString &item)
{
    return std::any_of(item.begin(), item.end(), [](QChar c) {
        return c.unicode() <= u' ' || c == u',' || c == u'"';
    });
}

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= u' ';
}

// Reads a quoted item from the opening quote at `pos`; doubled quotes count
// as one, and the item ends at the closing quote or the text's end.
QString takeQuoted(const QString &text, qsizetype &pos)
{
    // On return `pos` is just behind the closing quote, or at the text's end if there is none. The
    // text "a""b" with its outer quotes gives a"b.
    QString item;
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == u'"') {
            if (pos + 1 < text.size() && text[pos + 1] == u'"') {
                item += u'"';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        item += text[pos++];
    }
    return item;
}

} // namespace

namespace TSplitterHelper {

int ControlIndex(TAlign splitterAlign, const std::vector<TSplitterSibling> &siblings)
{
    if (!isEdgeAlign(splitterAlign))
        return -1;
    // Returns an index into the full sibling list, so skipped entries still count. For a
    // left-docked splitter among a hidden left panel, the splitter itself, a right panel and a
    // client panel, the first search finds nothing and the second gives 2.
    const auto candidate = [&](auto accept) {
        for (std::size_t i = 0; i < siblings.size(); ++i) {
            const TSplitterSibling &s = siblings[i];
            if (!s.isTheSplitter && s.visible && accept(s))
                return static_cast<int>(i);
        }
        return -1;
    };
    const int sameAlign = candidate([&](const TSplitterSibling &s) { return s.align == splitterAlign; });
    if (sameAlign >= 0)
        return sameAlign;
    return candidate([](const TSplitterSibling &s) { return s.align != TAlign::Client; });
}

std::vector<int> ControlsToSize(TAlign splitterAlign, const std::vector<TSplitterSibling> &siblings)
{
    std::vector<int> result;
    if (!isEdgeAlign(splitterAlign))
        return result;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        const TSplitterSibling &s = siblings[i];
        if (!s.isTheSplitter && s.visible && s.align != TAlign::Client)
            result.push_back(static_cast<int>(i));
    }
    return result;
}

bool SizeIsHeight(TAlign splitterAlign)
{
    return splitterAlign == TAlign::Top || splitterAlign == TAlign::Bottom;
}

} // namespace TSplitterHelper

std::optional<QPoint> DefaultPosition(int placementMode, const QRect &workArea, QSize size)
{
    // Added up by hand because QRect::right() and bottom() are one less than these sums. In a work
    // area of 1920 by 1040 at the origin, a form of 800 by 600 goes to (1120, 440) at the bottom
    // right.
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    switch (placementMode) {
    case pmCentre:
        return QPoint(right / 2 - size.width() / 2, bottom / 2 - size.height() / 2);
    case pmTopLeft:
        return workArea.topLeft();
    case pmTopRight:
        return QPoint(right - size.width(), workArea.y());
    case pmBottomRight:
        return QPoint(right - size.width(), bottom - size.height());
    case pmKeepPosition:
        return std::nullopt;
    default:
        return QPoint(0, 0);
    }
}

int RestoreFormLayout(TLayoutForm &form, const QString &folder, const std::string &prefix,
                      int defaultAdd0, int placementMode)
{
    // The spelling of this key must match the one in SaveFormLayout. Without a stored number the
    // first monitor is asked for.
    const int monitor = UserModeReadInteger(keyOf(prefix, ".MontorNum"), 0, folder);
    const bool validMonitor =
        monitor >= 0 && monitor <= kLastMonitorNumber && monitor < form.monitors().size();
    int add0 = defaultAdd0;
    if (validMonitor) {
        // The stored monitor is asked for only while the bounds are applied.
        const int remembered = form.preferredMonitor();
        form.setPreferredMonitor(monitor);
        // The form's own preference has to come back on both ways out, also when reading a setting
        // or resizing throws.
        try {
            add0 = applyBounds(form, folder, prefix, defaultAdd0, placementMode);
        } catch (...) {
            form.setPreferredMonitor(remembered);
            throw;
        }
        form.setPreferredMonitor(remembered);
    } else {
        add0 = applyBounds(form, folder, prefix, defaultAdd0, placementMode);
    }
    restoreSplitters(form, folder, prefix);
    return add0;
}

void SaveFormLayout(const TLayoutForm &form, const QString &folder, const std::string &prefix,
                    int add0, bool cascadeOffset)
{
    const common::placement::MonitorList monitors = form.monitors();
    const QRect bounds = form.bounds();
    const bool maximized = form.isMaximized();
    UserModeWriteInteger(keyOf(prefix, ".MontorNum"), common::placement::MonitorIndexOf(monitors, bounds),
                         folder);
    // A maximized form is stored smaller by four edges in each direction: with edges of 2 pixels,
    // a width of 1920 is stored as 1912.
    const QSize edge = maximized ? form.edgeSize() * 4 : QSize(0, 0);
    UserModeWriteInteger(keyOf(prefix, ".Width"), bounds.width() - edge.width(), folder);
    UserModeWriteInteger(keyOf(prefix, ".Height"), bounds.height() - edge.height(), folder);
    const auto relative = [&](int coordinate, bool horizontal) {
        return common::placement::MonitorRelativeCoordinate(monitors, bounds, coordinate, horizontal);
    };
    QPoint position;
    // The cascade offset applies to a maximized form as well. Without it a maximized form is
    // stored at (0, 0), the value of the untouched point.
    if (cascadeOffset)
        position = {relative(bounds.x() + 50, true), relative(bounds.y() + 50, false)};
    else if (!maximized)
        position = {relative(bounds.x(), true), relative(bounds.y(), false)};
    UserModeWriteInteger(keyOf(prefix, ".Left"), position.x(), folder);
    UserModeWriteInteger(keyOf(prefix, ".Top"), position.y(), folder);
    // Since -1 is skipped and not stored, a number saved earlier under this key is not replaced by
    // it.
    if (add0 != -1)
        UserModeWriteInteger(keyOf(prefix, ".Add0"), add0, folder);
    saveSplitters(form, folder, prefix);
}

QString CommaText(const QStringList &items)
{
    // A list of one empty item must not read back as an empty list.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &item : items) {
        // An empty item among others needs no quotes: "a,,b" reads back as three items.
        if (!needsQuotes(item)) {
            parts.append(item);
            continue;
        }
        QString quoted = item;
        quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
        parts.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
    }
    return parts.join(QLatin1Char(','));
}

QStringList ParseCommaText(const QString &fullText)
{
    // A zero character ends the text.
    const QString text = fullText.left(fullText.indexOf(QChar(0)) >= 0 ? fullText.indexOf(QChar(0)) : fullText.size());
    QStringList items;
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
        if (text[pos] == u'"') {
            items.append(takeQuoted(text, pos));
        } else {
            // Each pass must move forward. An item may be empty here only in front of a comma,
            // which is consumed below. A zero character is neither a blank nor part of an item and
            // would stall the loop, but the cut above has removed it.
            const qsizetype start = pos;
            while (pos < text.size() && text[pos].unicode() > u' ' && text[pos] != u',')
                ++pos;
            items.append(text.mid(start, pos - start));
        }
        skipBlanks();
        // The comma is optional: a blank, or the end of a quoted item, also separates. A comma as
        // the very last character stands for one more empty item, so "a," gives two.
        if (pos < text.size() && text[pos] == u',') {
            if (pos + 1 == text.size())
                items.append(QString());
            ++pos;
            skipBlanks();
        }
    }
    return items;
}

std::optional<QString> CommaTextValue(const QStringList &items, const QString &name)
{
    for (const QString &item : items) {
        // Split at the first equals sign, so the value may hold more of them. Items without one
        // are passed over, and "name=" gives an empty value, which differs from none.
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals >= 0 && item.left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(equals + 1);
    }
    return std::nullopt;
}

} // namespace settings
