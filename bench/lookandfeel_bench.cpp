// Applying a look to a form against skinning the same form with a Qt style
// sheet of equivalent rules, and applying the current look to the repair
// utility's own forms.
//   lookandfeel_bench [components] [look-lines]
#include "msgbox/sb.h"
#include "dbmend/ui/repairwindow.h"
#include "lookandfeel/core/classregistry.h"
#include "lookandfeel/core/lookfiles.h"
#include "lookandfeel/core/propcache.h"
#include "lookandfeel/ui/lookandfeel.h"
#include "lookandfeel/ui/lookapply.h"
#include "widgets/tflatbutton.h"
#include "widgets/tflatpanel.h"
#include "widgets/thtmlabel.h"
#include "widgets/tlabel.h"
#include "widgets/tlistbox.h"
#include "widgets/tpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "median.h"
#include "procfigures.h"

namespace {

using bench::median;

// Each name serves both as a key in the look file and as a type selector in the style sheet. The
// entries match the classes createComponent can make; a class added there without an entry here
// gets no class-wide rule in either skin.
const char *const kClasses[] = {"TPanel", "TListBox", "TFlatButton", "TFlatPanel", "THTMLabel", "TLabel"};

QWidget *createComponent(int index, QWidget *parent)
{
    switch (index % 6) {
    case 0: return new TPanel(parent);
    case 1: return new TListBox(parent);
    case 2: return new TFlatButton(parent);
    case 3: return new TFlatPanel(parent);
    case 4: return new THTMLabel(parent);
    default: return new TLabel(QStringLiteral("Text"), parent);
    }
}

// Panels of ten components each, "C<n>" by name, on one form.
std::unique_ptr<QWidget> buildForm(int components)
{
    // Every index divisible by 10 starts a new panel directly on the form, and the nine that
    // follow become its children: C0 holds C1 to C9, C10 holds C11 to C19. The per-component rules
    // of buildSkin rely on this nesting, since they name a TPanel as the parent.
    auto form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("BenchForm"));
    QWidget *panel = form.get();
    for (int i = 0; i < components; ++i) {
        QWidget *parent = i % 10 == 0 ? form.get() : panel;
        QWidget *component = createComponent(i, parent);
        component->setObjectName(QStringLiteral("C%1").arg(i));
        component->setGeometry((i % 40) * 20, (i / 40) * 10, 18, 9);
        if (i % 10 == 0) {
            delete component;
            panel = new TPanel(form.get());
            panel->setObjectName(QStringLiteral("C%1").arg(i));
        }
    }
    return form;
}

QString hexColour(int n)
{
    // The unsigned factor makes the product wrap modulo 2^32, and the mask keeps its low 24 bits,
    // so equal n give equal colours in every run. For n = 1 the result is "3779b1"; n = 0 gives
    // "000000".
    return QStringLiteral("%1").arg((n * 2654435761u) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// A look file and the style sheet that says the same: a line per class, a
// line per owner and component for every 7th component, the rest lines for
// classes the form does not have.
struct Skin {
    QByteArray look;
    QString sheet;
};

Skin buildSkin(int lines, int components)
{
    Skin skin;
    int written = 0;
    const auto add = [&](const QString &key, const QString &selector, int n) {
        const QString colour = hexColour(n);
        // The look file takes blue first and the style sheet red first, so the byte pairs are
        // swapped: "3779b1" becomes "b17937". Both skins thus ask for the same colour.
        const QString bgr = colour.mid(4, 2) + colour.mid(2, 2) + colour.left(2);
        skin.look += (key + QStringLiteral("<>Color=$") + bgr + QStringLiteral("<>Font.Name=DejaVu Sans<>Font.Size=9\r\n"))
                         .toLatin1();
        skin.sheet += selector + QStringLiteral(" { background-color: #") + colour
                      + QStringLiteral("; font-family: \"DejaVu Sans\"; font-size: 9pt; }\n");
        ++written;
    };
    for (const char *name : kClasses)
        add(QLatin1String(name), QLatin1String(name), written);
    // Component lines may fill the total only up to half of `lines`. With 1000 components and 2000
    // lines, 143 indexes are visited, 14 are skipped and 129 written; after the 6 class lines that
    // leaves 1865 for unused classes. With 10 lines the class lines already exceed the half, so no
    // component line is written.
    for (int i = 1; i < components && written < lines / 2; i += 7) {
        // Multiples of 10 are panels lying on the form itself, so a rule asking for a TPanel
        // parent would not match them.
        if (i % 10 == 0)
            continue;
        add(QStringLiteral("TPanel.C%1").arg(i), QStringLiteral("TPanel > #C%1").arg(i), written);
    }
    // `written` is read before add raises it, so each filler class gets a number and colour of its
    // own.
    while (written < lines)
        add(QStringLiteral("TUnused%1").arg(written), QStringLiteral("TUnused%1").arg(written), written);
    return skin;
}

void polishAll(QWidget *form)
{
    // Qt polishes a widget at the latest when it is first shown, and this form is never shown.
    // Without the explicit calls, style sheet work could fall outside the timed span.
    form->ensurePolished();
    for (QWidget *widget : form->findChildren<QWidget *>())
        widget->ensurePolished();
}

// The current look applied to the repair window and a message box, as each
// of them is created in the program.
double programFormsMs()
{
    // Declared before the forms, so that it is destroyed after them.
    const lookandfeel::TLookAndFeelSession session;
    dbmend::TF_Repair repair(QStringLiteral("/nonexistent"));
    TFSB_BOX box;
    std::vector<double> times;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer timer;
        timer.start();
        lookandfeel::CallClassOperation(u"TLookAndFeelWrapper", "SetProperties", &repair);
        lookandfeel::CallClassOperation(u"TLookAndFeelWrapper", "SetProperties", &box);
        // Nanoseconds to milliseconds, halved because one round handles two forms.
        times.push_back(timer.nsecsElapsed() / 1e6 / 2);
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 10, as is any smaller value.
    const int components = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int lines = argc > 2 ? std::max(10, std::atoi(argv[2])) : components * 2;
    const Skin skin = buildSkin(lines, components);

    std::vector<double> look;
    std::vector<double> sheet;
    for (int round = 0; round < 5; ++round) {
        // Both contenders get a freshly built form in each round, because applying a skin changes
        // the widgets. Building stays outside the timed spans.
        const std::unique_ptr<QWidget> ours = buildForm(components);
        QElapsedTimer timer;
        timer.start();
        // Parsing the look bytes is timed too, as setStyleSheet is handed unparsed text as well.
        lookandfeel::ApplyLook(lookandfeel::TPropCache::FromBytes(skin.look), ours.get());
        look.push_back(timer.nsecsElapsed() / 1e9);

        const std::unique_ptr<QWidget> theirs = buildForm(components);
        timer.restart();
        theirs->setStyleSheet(skin.sheet);
        polishAll(theirs.get());
        sheet.push_back(timer.nsecsElapsed() / 1e9);
    }
    const double lookS = median(look);
    const double sheetS = median(sheet);
    const double formMs = programFormsMs();
    std::printf("components=%d look_lines=%d\n", components, lines);
    std::printf("look_s (read + apply)        %.4f\n", lookS);
    std::printf("stylesheet_s (set + polish)  %.4f\n", sheetS);
    std::printf("program_form_ms (per form)   %.3f\n", formMs);
    // A ratio below 1 means the look was faster: 0.05 s against 0.20 s gives 0.250. The peak
    // covers the whole process, both kinds of form included.
    std::printf("RESULT look_s=%.4f stylesheet_s=%.4f ratio_vs_stylesheet=%.3f program_form_ms=%.3f peak_mib=%.1f\n",
                lookS, sheetS, lookS / sheetS, formMs, bench::statusMiB("VmHWM"));
    return 0;
}
