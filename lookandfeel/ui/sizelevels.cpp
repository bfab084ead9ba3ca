/*
 * Scales a form once to the size level recorded for its class and keeps a register of the forms
 * already treated. The record lines are read when the hook is constructed, and HookForm looks the
 * level up there. It scales form and children by a ratio measured on the font, notifies the form,
 * then adjusts list controls by the plain factor, and finally writes grid and menu settings.
 * Destroyed forms drop out of the register through their destroyed signal. The process-wide hook
 * lives in a function-local static, built on first use and released by FreeProcessFormHook.
 */
#include "lookandfeel/ui/sizelevels.h"

#include "common/core/errors.h"
#include "common/core/fileops.h"
#include "lookandfeel/core/properties.h"
#include "lookandfeel/ui/components.h"
#include "platform/folders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lookandfeel {

namespace {

// A file briefly held elsewhere gets a second; an unreadable one must not
// hold up the start for long.
constexpr common::RetryPolicy kRecordRetries {10, std::chrono::milliseconds(100)};

QStringList readRecord(const QString &path)
{
    QStringList lines;
    try {
        common::LoadStringsRetrying(lines, path, kRecordRetries);
    } catch (const common::OrtivoError &) {
        lines.clear(); // sizes are cosmetic: the forms keep their design
    }
    return lines;
}

// Measures the font's line height in pixels at a given density. The one-pixel image only carries
// that density: 96 dots per inch become 96 / 0.0254, rounded to 3780 dots per metre. The font must
// have a point size, because a pixel size ignores the device and would measure the same at any
// density.
int heightOfZero(QFont font, double dotsPerInch)
{
    QImage device(1, 1, QImage::Format_ARGB32);
    const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
    device.setDotsPerMeterX(dotsPerMeter);
    device.setDotsPerMeterY(dotsPerMeter);
    return QFontMetrics(font, &device).height();
}

// Qt reports a point size of -1 for a font set in pixels, so the size is converted at the given
// density: 16 pixels at 96 dots per inch become 12 points.
QFont inPoints(QFont font, double dotsPerInch)
{
    if (font.pointSizeF() <= 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / dotsPerInch);
    return font;
}

// Scales in the unit the font was set in. Pixel sizes are whole numbers and Qt rejects zero, hence
// the lower bound of 1.
QFont scaledFont(QFont font, double ratio)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * ratio);
    else
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * ratio)));
    return font;
}

int scaled(int value, double ratio)
{
    return qRound(value * ratio);
}

// QWIDGETSIZE_MAX is Qt's value for "no maximum". It passes through unscaled, since shrinking it
// would turn it into a real limit and enlarging it would exceed what Qt accepts.
QSize scaledLimit(QSize size, double ratio)
{
    const int width = size.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : scaled(size.width(), ratio);
    const int height = size.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : scaled(size.height(), ratio);
    return {width, height};
}

void scaleChildren(QWidget *parent, double ratio)
{
    for (QObject *child : parent->children()) {
        if (!child->isWidgetType())
            continue;
        auto *widget = static_cast<QWidget *>(child);
        // A dialog owned by the form is a form in its own right, so neither it nor its contents
        // are touched.
        if (widget->isWindow())
            continue;
        // Only a font set on the widget itself is scaled; a widget without one inherits its
        // parent's, which was scaled before the recursion got here.
        if (widget->testAttribute(Qt::WA_SetFont))
            widget->setFont(scaledFont(widget->font(), ratio));
        widget->setMinimumSize(scaledLimit(widget->minimumSize(), ratio));
        widget->setMaximumSize(scaledLimit(widget->maximumSize(), ratio));
        const QRect r = widget->geometry();
        widget->setGeometry(scaled(r.x(), ratio), scaled(r.y(), ratio), scaled(r.width(), ratio),
                            scaled(r.height(), ratio));
        scaleChildren(widget, ratio);
    }
}

// Multiplies or divides one integer property and rounds down: 15 times 1.25 is stored as 18, 8
// divided by 1.25 as 6. Controls without the property are left alone. For ItemHeight and
// DropDownWidth a stored 0 is replaced by the font height or the control's width before the
// calculation.
void scaleProperty(QWidget *control, QStringView name, double factor, bool divide)
{
    const std::optional<std::int32_t> value = OrdinalValue(control, name);
    if (!value)
        return;
    std::int32_t base = *value;
    if (base == 0 && name == u"ItemHeight")
        base = QFontMetrics(control->font()).height();
    else if (base == 0 && name == u"DropDownWidth")
        base = control->width();
    const double result = divide ? base / factor : base * factor;
    SetOrdinalValue(control, name, static_cast<std::int32_t>(std::floor(result)));
}

// Builds the menu font size, a blank and the factor rounded to one decimal, with the locale's
// decimal separator. Size 9 and factor 1.25 give "9 1.3", or "9 1,3" where a comma is used; factor
// 1 gives "9 1".
QString gridAdjustment(double factor, int menuFontSize)
{
    QString number = QString::number(std::round(factor * 10) / 10, 'f', 1);
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    number.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return QString::number(menuFontSize) + QLatin1Char(' ') + number;
}

std::unique_ptr<TFormHook> &processHook()
{
    static std::unique_ptr<TFormHook> hook;
    return hook;
}

} // namespace

TFormHook::TFormHook(const QString &recordPath) : record_(readRecord(recordPath))
{
}

TSizeLevel TFormHook::GetSizeLevel(const QString &formClassName) const
{
    return SizeLevelOf(record_, formClassName);
}

bool TFormHook::IsHooked(const QWidget *form) const
{
    return std::any_of(forms_.begin(), forms_.end(), [form](const TWndProcess &entry) { return entry.form == form; });
}

// Hooking a form twice must not scale it twice, so a registered form returns before anything is
// changed.
void TFormHook::HookForm(QWidget *form)
{
    const TSizeLevel level = GetSizeLevel(ClassNameOf(form));
    if (IsHooked(form))
        return;
    // The hook is the connection's context object, so Qt drops the connection if the hook is freed
    // before the form.
    connect(form, &QObject::destroyed, this, [this](QObject *gone) { forget(gone); });
    const double factor = level.scaleNumber / 100.0;
    if (level.scaleNumber != 100) {
        ScaleForm(form, MeasuredScaleRatio(form, level.scaleNumber));
        // sendEvent delivers synchronously and takes no ownership, so the event may live on the
        // stack, and the form sees its new geometry when it handles the notice.
        TLookChangeEvent notice(level.scaleNumber, 100);
        QCoreApplication::sendEvent(form, &notice);
        AdjustListControls(form, factor);
    }
    // Runs at scale number 100 too, because grids and menus also take the level's menu font size.
    AdjustGridsAndMenus(form, factor, level.menuFontSize);
    forms_.push_back({form, level.scaleNumber, level.menuFontSize});
}

// Called from QObject's destructor, when the widget part no longer exists; only the address may be
// compared.
void TFormHook::forget(QObject *form)
{
    std::erase_if(forms_, [form](const TWndProcess &entry) { return entry.form == form; });
}

TFormHook &ProcessFormHook()
{
    std::unique_ptr<TFormHook> &hook = processHook();
    if (!hook) {
        const QString program = QFileInfo(platform::applicationFilePath()).fileName();
        hook = std::make_unique<TFormHook>(ProcessLookFolder().path() + SizeLevelFileName(program));
    }
    return *hook;
}

// References obtained from ProcessFormHook become invalid here. A later call there reads the
// record again and starts with an empty register.
void FreeProcessFormHook()
{
    processHook().reset();
}

// Font heights are whole pixels and need not grow in exact proportion to the density, so the ratio
// is taken from real measurements: heights of 14 and 17 pixels give about 1.21. A height of zero
// yields 1.0 instead of a division by zero.
double MeasuredScaleRatio(const QWidget *form, int scaleNumber)
{
    const double ownDensity = form->logicalDpiY() > 0 ? form->logicalDpiY() : 96.0;
    const QFont font = inPoints(form->font(), ownDensity);
    const int designed = heightOfZero(font, ownDensity);
    return designed > 0 ? double(heightOfZero(font, scaleNumber)) / designed : 1.0;
}

void ScaleForm(QWidget *form, double ratio)
{
    // Read before fonts and limits change, since either may resize the form and the ratio would
    // then apply to the wrong size.
    const QSize size = form->size();
    form->setFont(scaledFont(form->font(), ratio));
    const QSize minimum = scaledLimit(form->minimumSize(), ratio);
    const QSize maximum = scaledLimit(form->maximumSize(), ratio);
    // The limits must be in place before the resize, which Qt clamps to them.
    form->setMinimumSize(minimum);
    form->setMaximumSize(maximum);
    form->resize(scaled(size.width(), ratio), scaled(size.height(), ratio));
    scaleChildren(form, ratio);
}

// Item heights grow while the number of dropped-down rows shrinks, so an open list keeps roughly
// its height: 8 rows of 16 pixels (128) become 6 rows of 20 (120) at factor 1.25.
void AdjustListControls(QWidget *parent, double factor)
{
    for (QObject *child : parent->children()) {
        if (!child->isWidgetType() || static_cast<QWidget *>(child)->isWindow())
            continue;
        auto *control = static_cast<QWidget *>(child);
        scaleProperty(control, u"ItemHeight", factor, false);
        scaleProperty(control, u"DropDownWidth", factor, false);
        scaleProperty(control, u"ChoiceButtonWidth", factor, false);
        scaleProperty(control, u"DropDownCount", factor, true);
        AdjustListControls(control, factor);
    }
}

void AdjustGridsAndMenus(QWidget *control, double factor, int menuFontSize)
{
    const QString className = ClassNameOf(control);
    if (className == QLatin1String("TI_DBGrid") || className == QLatin1String("TDataGrid"))
        SetTextValue(control, u"AdjustGrid", gridAdjustment(factor, menuFontSize));
    for (QObject *child : control->children()) {
        if (!child->isWidgetType())
            continue;
        auto *widget = static_cast<QWidget *>(child);
        // Menus are tested before the window check below, because a QMenu is itself a popup window
        // and would otherwise be skipped.
        if (qobject_cast<QMenu *>(widget) || qobject_cast<QMenuBar *>(widget)) {
            SetLookValue(widget, u"Font.Size", QString::number(menuFontSize));
            continue;
        }
        if (!widget->isWindow())
            AdjustGridsAndMenus(widget, factor, menuFontSize);
    }
}

} // namespace lookandfeel
