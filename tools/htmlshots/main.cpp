// Renders mini-HTML labels and the message box in its three modes to PNG
// files, for looking at what the dialect and the box draw:
//   htmlshots <output-folder> [screen-width screen-height]
#include "msgbox/sb.h"
#include "common/core/apptitle.h"
#include "common/ui/sb_htmlabel.h"
#include "widgets/teditcombo.h"
#include "widgets/tflatbutton.h"
#include "widgets/thtmlabel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

namespace {

// One text for a single picture, so the constructs can be compared side by side. List items are
// left unclosed and one list sits inside another. The escaped "&lt;b&gt;" is there to appear as
// text, not to start bold type.
const char *const kEveryTag =
    "<p align=\"center\"><b>Fett</b>, <i>kursiv</i>, <u>unterstrichen</u>, <s>durchgestrichen</s></p>"
    "<p align=\"left\">"
    "<font face=\"DejaVu Serif\" size=\"4\" color=\"clnavy\">Serif 14 navy</font> "
    "<font color=\"#FF0000\" bgcolor=\"clyellow\">rot auf gelb</font> <hi>hervorgehoben</hi><br>"
    "H<sub>2</sub>O und E=mc<sup>2</sup>, <shad>Schatten</shad>, <e>Fehlerr</e>, "
    "<blink>unsichtbar</blink>, <z>versteckt</z>&lt;b&gt; ist Text &amp; &euro; &copy; &sect;<br>"
    "<a href=\"http://example.org\">ein Link</a> <img src=\"SSYS:pdf\"> <img src=\"LSYS:txt\" "
    "align=\"middle\"> Symbole <rot a=\"20\">gedreht</rot><hr>"
    "<ul><li>erster Punkt<ul><li>eingerückt</ul><li>zweiter Punkt</ul>"
    "<p align=\"right\" bgcolor=\"clsilver\">rechts auf silber</p><p align=\"left\"></p>"
    "<ind x=\"120\">ab 120";

void save(QWidget &widget, const QString &path)
{
    // grab() draws the widget itself, so other windows on the screen do not get into the picture.
    // The size printed next is in Qt's logical pixels; on a display scaled by 2 the PNG has twice
    // as many each way.
    widget.grab().save(path);
    std::printf("%s %dx%d\n", qPrintable(path), widget.width(), widget.height());
}

void renderLabels(const QString &folder)
{
    QWidget page;
    // The height of 10 is only a start value; the page takes the label's height once that is
    // known.
    page.resize(420, 10);
    QPalette white = page.palette();
    white.setColor(QPalette::Window, Qt::white);
    page.setPalette(white);
    page.setAutoFillBackground(true);
    // The page owns the label and deletes it when the function ends.
    auto *label = new TSBHTM(&page);
    label->setAlign(TSBHTM::alTop);
    label->setAutoSizing(true);
    label->setBevelOuter(TSBHTM::bvLowered);
    label->setHtmlText(QString::fromUtf8(kEveryTag));
    page.show();
    // The layout must be done before the height is read, or the page would be cut to a height that
    // does not fit the text.
    label->layoutNow();
    page.resize(420, label->height());
    save(page, folder + "/label-every-tag.png");

    QWidget header;
    QFont formFont;
    // Qt uses the first of these families that it finds. The size is set in pixels, so it does not
    // change with the screen's resolution as a point size would.
    formFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    formFont.setPixelSize(12);
    header.setFont(formFont);
    header.resize(329, 44);
    header.setPalette(white);
    header.setAutoFillBackground(true);
    auto *html = new THTMLabel(&header);
    // The label covers the whole header, 329 by 44, so the picture shows it without a margin.
    html->setGeometry(0, 0, 329, 44);
    html->setBorderWidth(3);
    html->setHtml(QString::fromUtf8("Mit diesem Programm können Sie Ihre Datenbanken neu aufbauen."
                                    "<FONT color=\"#FF0000\"> Alle Zugriffe müssen vorher beendet werden</FONT>!"));
    header.show();
    save(header, folder + "/thtmlabel-header.png");
}

void renderBox(TFSB_BOX &box, const QString &path)
{
    box.show();
    // Lets the events from showing the box be handled before it is drawn.
    QApplication::processEvents();
    save(box, path);
}

void renderBoxes(const QString &folder, QSize screen)
{
    // A screen 1280 wide gives "-1280.png", so runs for different widths can share a folder. The
    // height is not in the name: two screens of equal width overwrite each other's pictures.
    const QString suffix = QStringLiteral("-%1.png").arg(screen.width());
    {
        // Each box lives in a block of its own and is gone before the next one is shown.
        TFSB_BOX box(nullptr, screen);
        box.setupMessage(TFSB_BOX::Mode::Message,
                         "Die Rekonstruktion ist beendet.\r\nDie alten Dateien liegen im Ordner "
                         "<b>Backup-Rekonstrukt\\20261215-1213</b>.",
                         "", "Datenbankdienstprogramm");
        renderBox(box, folder + "/box-message" + suffix);
    }
    {
        TFSB_BOX box(nullptr, screen);
        box.setupMessage(TFSB_BOX::Mode::Question,
                         "Sollen alle Tabellen der Datenbank <b>/srv/daten/eins</b> neu aufgebaut werden?<br>"
                         "<FONT color=\"#FF0000\">Alle Zugriffe müssen vorher beendet werden!</FONT>",
                         "Während der Rekonstruktion darf <b>kein</b> Programm auf die Datenbank zugreifen.",
                         "");
        renderBox(box, folder + "/box-question" + suffix);
        // The same box is pictured again after the click, so the two files show it before and
        // after.
        box.FBhelpQ->click();
        QApplication::processEvents();
        save(box, folder + "/box-question-help" + suffix);
    }
    {
        TFSB_BOX box(nullptr, screen);
        box.FINPE->addItems({"ADRESSEN", "ARTIKEL", "KUNDEN", "RECHNUNGEN"});
        box.setupInput("KUNDEN", "Bitte geben Sie den <b>Namen</b> der Tabelle ein:");
        renderBox(box, folder + "/box-input" + suffix);
        box.FINPE->showPopup();
        QApplication::processEvents();
        // Rows count from 0: with the four names added to an empty list, row 2 is "KUNDEN", the
        // name also given to setupInput.
        box.FINPE->view()->setCurrentIndex(box.FINPE->model()->index(2, 0));
        QApplication::processEvents();
        // The open list is a window of its own, so a picture of the box would not contain it.
        save(*box.FINPE->view()->window(), folder + "/box-input-list" + suffix);
    }
    {
        QStringList lines;
        // Counts from 1 to 25 inclusive; the join puts 24 line breaks between the lines and none
        // after the last.
        for (int i = 1; i <= 25; ++i)
            lines << QStringLiteral("Zeile %1").arg(i);
        TFSB_BOX box(nullptr, screen);
        box.setupMessage(TFSB_BOX::Mode::Message, lines.join("\r\n"), "Hilfe", "25 Zeilen");
        renderBox(box, folder + "/box-25-lines" + suffix);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    common::SetApplicationTitle(QStringLiteral("Datenbankdienstprogramm"));
    // Checked after QApplication is made, because that takes Qt's own options such as -platform
    // out of argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: htmlshots <output-folder> [screen-width screen-height]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Width and height count only together; with just one of them the default of 1280 by 1024 is
    // used.
    const QSize screen = argc >= 4 ? QSize(atoi(argv[2]), atoi(argv[3])) : QSize(1280, 1024);
    renderLabels(folder);
    renderBoxes(folder, screen);
    return 0;
}
