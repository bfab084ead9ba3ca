// Runs dbmend's window through a whole rebuild of a database and keeps
// pictures of what the user sees on the way, for the README:
//   dbmendshots <program-folder> <output-folder>
// The program folder holds BASE.LST (a demo installation written by mkdemo);
// the first database of the list that holds "db.md5" is rebuilt. The pictures:
// dbmend-window.png, dbmend-question.png, dbmend-running.png,
// dbmend-progress.png and dbmend-message.png.
#include "msgbox/sb.h"
#include "common/core/apptitle.h"
#include "common/core/errors.h"
#include "dbmend/ui/progresswindow.h"
#include "dbmend/ui/repairwindow.h"
#include "dbmend/ui/windowrunui.h"
#include "lookandfeel/ui/lookandfeel.h"
#include "widgets/tflatbutton.h"
#include "widgets/tflatprogressbar.h"
#include "widgets/tgauge.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

QString outputFolder;

void save(QWidget &widget, const QString &name)
{
    const QString path = outputFolder + QLatin1Char('/') + name;
    if (!widget.grab().save(path))
        std::fprintf(stderr, "dbmendshots: %s cannot be written\n", qPrintable(path));
    else
        std::printf("%s %dx%d\n", qPrintable(path), widget.width(), widget.height());
}

// The window's own run interface; it keeps a picture of the progress window
// and of the window below it once the run is half done and the bar of the
// table at hand half full.
class TShotRunUi : public dbmend::TWindowRunUi {
public:
    dbmend::TF_Repair *form = nullptr;

    void ShowProgress(const QString &html, int minimum, int maximum, int position) override
    {
        TWindowRunUi::ShowProgress(html, minimum, maximum, position);
        keepProgress();
    }
    void StepProgress(const QString &html, int position) override
    {
        TWindowRunUi::StepProgress(html, position);
        keepProgress();
    }

private:
    void keepProgress()
    {
        dbmend::TFPercenter *window = dbmend::ProgressWindow();
        if (kept_ || !form || !window || form->Gauge1->percentDone() < 50)
            return;
        const TFlatProgressBar &bar = *window->FlatProgressBar;
        if (bar.maximum() - bar.minimum() < 4 || 2 * bar.position() < bar.minimum() + bar.maximum())
            return;
        kept_ = true;
        QApplication::processEvents();
        save(*form, QStringLiteral("dbmend-running.png"));
        save(*window, QStringLiteral("dbmend-progress.png"));
    }

    bool kept_ = false;
};

// Answers the run's boxes: the first (the question) with "Ja", every later
// one with its closing button; the first and the last are kept as pictures.
class TBoxAnswers : public QObject {
public:
    TBoxAnswers()
    {
        connect(&timer_, &QTimer::timeout, this, &TBoxAnswers::answerOpenBox);
        timer_.start(20);
    }

private:
    void answerOpenBox()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<TFSB_BOX *>(window);
            if (!box || !box->isVisible() || box == answered_)
                continue;
            answered_ = box;
            const bool question = boxes_++ == 0;
            save(*box, question ? QStringLiteral("dbmend-question.png") : QStringLiteral("dbmend-message.png"));
            (question ? box->FB_OK : box->FB_BREAK2)->click();
        }
    }

    QTimer timer_;
    QPointer<TFSB_BOX> answered_;
    int boxes_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dbmend"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: dbmendshots <program-folder> <output-folder>\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outputFolder);
    // As the program starts: the look-and-feel around the window.
    const lookandfeel::TLookAndFeelSession lookAndFeel;
    common::SetApplicationTitle(dbmend::TF_Repair::ApplicationTitle());
    try {
        auto ui = std::make_unique<TShotRunUi>();
        TShotRunUi *shots = ui.get();
        dbmend::TF_Repair form(QString::fromLocal8Bit(argv[1]), std::move(ui));
        shots->form = &form;
        form.show();
        form.activateWindow();
        for (int row = 0; row < form.ListBox1->count() && form.SelectedFolder().isEmpty(); ++row)
            form.ListBox1->setCurrentRow(row);
        if (form.SelectedFolder().isEmpty()) {
            std::fprintf(stderr, "dbmendshots: the base list names no database folder\n");
            return 1;
        }
        form.ListBox1->setFocus();
        QApplication::processEvents();
        save(form, QStringLiteral("dbmend-window.png"));

        TBoxAnswers answers;
        form.FlatButton1Click();
    } catch (const common::OrtivoError &error) {
        std::fprintf(stderr, "dbmendshots: %s\n", qPrintable(error.text()));
        return 1;
    }
    return 0;
}
