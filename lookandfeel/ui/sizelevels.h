#pragma once

#include "lookandfeel/core/lookfiles.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

class QWidget;

namespace lookandfeel {

// Sent to a form after it was scaled to its size level: the scale number and
// the base it is measured against (100).
class TLookChangeEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 200);

    TLookChangeEvent(int scaleNumber, int base) : QEvent(kType), scaleNumber_(scaleNumber), base_(base) {}
    int scaleNumber() const { return scaleNumber_; }
    int base() const { return base_; }

private:
    int scaleNumber_;
    int base_;
};

// The process's register of hooked forms: each form is scaled once to the
// size level the size-level record gives its class, and its entry goes away
// when the form is destroyed.
class TFormHook : public QObject {
public:
    // Reads the record once. A record that cannot be read counts as empty:
    // every form then keeps level 0.
    explicit TFormHook(const QString &recordPath);

    void HookForm(QWidget *form);
    TSizeLevel GetSizeLevel(const QString &formClassName) const;
    bool IsHooked(const QWidget *form) const;
    int Count() const { return int(forms_.size()); }

private:
    struct TWndProcess {
        QWidget *form;
        int scaleNumber;
        int menuFontSize;
    };

    void forget(QObject *form);

    QStringList record_;
    std::vector<TWndProcess> forms_;
};

// The process-wide form hook, created on first use with the record of the
// running program in the look folder.
TFormHook &ProcessFormHook();
void FreeProcessFormHook();

// Scales the form, its children's geometry and their own fonts by the ratio.
void ScaleForm(QWidget *form, double ratio);
// The ratio of the height of "0" in the form's font at the scale number taken
// as pixels per inch to its height at the form's own pixel density.
double MeasuredScaleRatio(const QWidget *form, int scaleNumber);
// ItemHeight, DropDownWidth, ChoiceButtonWidth and DropDownCount of the
// contained controls follow the factor.
void AdjustListControls(QWidget *parent, double factor);
// Grids get their "AdjustGrid" text, menus owned by the controls the menu
// font size.
void AdjustGridsAndMenus(QWidget *form, double factor, int menuFontSize);

} // namespace lookandfeel
