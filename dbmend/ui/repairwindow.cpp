/*
 * Builds the repair dialog and links its controls to a rebuild run. Selecting a list entry sets
 * the selected folder and refills the job list; the rebuild button hands both to the run object,
 * which reports back through the TRunView overrides for the gauge and the controls. The
 * constructor creates the run first, then the controls, and then loads the base list and selects
 * an entry. Closing is refused while the run is busy, and a termination request that arrives
 * during a run is acted on when the run returns.
 */
#include "dbmend/ui/repairwindow.h"

#include "common/core/formhook.h"
#include "common/ui/monitors.h"
#include "common/ui/windowframe.h"
#include "common/ui/windowutils.h"
#include "dbmend/core/baselist.h"
#include "dbmend/core/databasefolder.h"
#include "dbmend/core/localaccess.h"
#include "dbmend/core/reconstruct.h"
#include "dbmend/core/runstate.h"
#include "dbmend/core/servertype.h"
#include "dbmend/ui/windowrunui.h"
#include "dbmend/ui/artwork.h"
#include "dbmend/ui/databaselistdelegate.h"
#include "platform/termination.h"
#include "widgets/tcolor.h"
#include "widgets/owner.h"
#include "widgets/tflatbutton.h"
#include "widgets/tgauge.h"
#include "widgets/thtmlabel.h"
#include "widgets/tlabel.h"
#include "widgets/tlistbox.h"
#include "widgets/tpanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QShowEvent>

namespace dbmend {

namespace {

constexpr QSize kClientSize(378, 288);

// Held as UTF-8 bytes because of the umlauts, so it has to go through QString::fromUtf8 before it
// is shown; the two message texts below are used the same way.
const char *const kHeaderText =
    "Mit diesem Programm können Sie Ihre Datenbanken neu aufbauen.<FONT color=\"#FF0000\"> "
    "Alle Zugriffe müssen vorher beendet werden</FONT>!";

// The size is in pixels, like the fixed coordinates of the controls, so a different screen
// resolution setting does not make the text outgrow them. The families are tried in the order
// given.
QFont formFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(12);
    return font;
}

} // namespace

QString TF_Repair::ApplicationTitle()
{
    return QStringLiteral("Datenbankdienstprogramm [VAR-MEK]");
}

const char *const TF_Repair::kExpertPrompt =
    "<b>Vorsicht, nur benutzen, wenn Sie wissen was Sie hier tun!</b><br>Damit wird eine garantiert gültige "
    "Tabellenstruktur benutzt.<br>Wenn Sie die Struktur einer zu alten Datenbank benutzen, können Ihre Daten "
    "zerstört werden!<br>Geben Sie einen Pfad zu einer neuen leeren DB an:";
const char *const TF_Repair::kNoDatabase =
    "Es ist <b>keine Datenbank</b> ausgewählt.<BR>Wählen Sie in der Liste einen Datenbankordner, der die "
    "Datei db.md5 enthält.";

TF_Repair::TF_Repair(const QString &programFolder, std::unique_ptr<TRunUi> ui, QWidget *parent)
    : QDialog(parent), ui_(ui ? std::move(ui) : std::make_unique<TWindowRunUi>())
{
    // Busy() dereferences run_ without a check, so it is created before any control can call it.
    // As run_ is declared after ui_, it is also destroyed before the interface it was given.
    run_ = std::make_unique<TRebuildRun>(TRunContext {
        *ui_, *this, BrowseConnection, ServicePrograms(),
        [this](const QString &table, QString &backupReport, const std::function<void(const QString &)> &addError,
               const std::function<void()> &jobDone,
               TTableReport &report) {
            // The run passes only what changes from table to table; the settings, the connection
            // and the interface are added here from the window.
            return ReconstructTable(AdsSettings, table, BrowseConnection, backupReport, addError, jobDone, *ui_,
                                    &report);
        },
        [this] { return StopLocalAccess(QCoreApplication::arguments().mid(1), *ui_); }});
    setObjectName(QStringLiteral("F_Repair"));
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for
    // again, so the usual way out is the window's own button or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(formFont());
    setFixedSize(kClientSize);
    setWindowIcon(artwork::windowIcon());
    createComponents();
    FormCreate(programFolder);
    ServicePrograms().RestartAfterKilledRun(*ui_);
}

TF_Repair::~TF_Repair() = default;

void TF_Repair::createComponents()
{
    createHeader();

    ListBox1 = new TListBox(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 52, 365, 165);
    ListBox1->setFrameShape(QFrame::NoFrame);
    ListBox1->setItemHeight(28);
    // A view does not take ownership of its delegate; having the list as parent is what deletes
    // it.
    ListBox1->setItemDelegate(
        new DatabaseListDelegate(artwork::databaseIcon(DatabaseListDelegate::kImageSize), ListBox1));
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // currentRowChanged also fires when the selection moves by keyboard, so the folder and job
    // list follow both ways of selecting.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });

    HTMLabel2 = new THTMLabel(this);
    HTMLabel2->setObjectName(QStringLiteral("HTMLabel2"));
    HTMLabel2->setGeometry(4, 222, 369, 20);
    HTMLabel2->setEllipsis(true);
    HTMLabel2->hide();

    Gauge1 = new TGauge(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(8, 241, 85, 41);
    Gauge1->setForeColor(QColor(238, 175, 145));

    // The buttons must exist before the loop below, which passes their pointers on.
    createButtons();
    // Every component of the window's definition belongs to the window,
    // also those a panel holds.
    for (QWidget *component : std::initializer_list<QWidget *> {Panel1, HTMLabel1, Image1, Bevel1, ListBox1, HTMLabel2,
                                                                 Gauge1, FlatButton1, FlatButton_cancel})
        kit::SetOwner(component, this);
}

void TF_Repair::createHeader()
{
    Panel1 = new TPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, kClientSize.width(), 44);
    Panel1->setColor(kit::clWhite);

    HTMLabel1 = new THTMLabel(Panel1);
    HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
    HTMLabel1->setBorderWidth(3);
    HTMLabel1->setHtml(QString::fromUtf8(kHeaderText));

    Image1 = new TImage(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedWidth(49);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(artwork::headerPicture());

    auto *layout = new QHBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The label takes all the width the picture leaves: 378 - 49 = 329 pixels.
    layout->addWidget(HTMLabel1, 1);
    layout->addWidget(Image1);

    // Created after the panel, so it is stacked above it and its line stays visible at the top
    // edge.
    Bevel1 = new TBevel(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(0, 0, kClientSize.width(), 1);
    Bevel1->setFrameShape(QFrame::HLine);
}

void TF_Repair::createButtons()
{
    // The bottom row keeps gaps of 5 pixels: the gauge ends at 93, this button runs from 98 to 251
    // and the next from 256 to 373, which is also the list's right edge.
    FlatButton1 = new TFlatButton(this);
    FlatButton1->setObjectName(QStringLiteral("FlatButton1"));
    FlatButton1->setGeometry(98, 241, 153, 41);
    FlatButton1->setCaption(QStringLiteral("Daten<br>rekonstrurieren"));
    FlatButton1->setGlyph(artwork::rebuildGlyph());
    FlatButton1->setGlyphMargin(10);
    FlatButton1->setSpacing(3);
    connect(FlatButton1, &TFlatButton::clicked, this, [this] { FlatButton1Click(); });
    connect(FlatButton1, &TFlatButton::mouseDown, this, [this](Qt::MouseButton button) { FlatButton1MouseDown(button); });

    FlatButton_cancel = new TFlatButton(this);
    FlatButton_cancel->setObjectName(QStringLiteral("FlatButton_cancel"));
    FlatButton_cancel->setGeometry(256, 241, 117, 41);
    FlatButton_cancel->setCaption(QStringLiteral("&Schließen"));
    FlatButton_cancel->setGlyph(artwork::closeGlyph());
    connect(FlatButton_cancel, &TFlatButton::clicked, this, [this] { FlatButton_cancelClick(); });
}

void TF_Repair::FormCreate(const QString &programFolder)
{
    // Set before the hook is called, because FormShow later looks at whether this mark is still
    // there to decide if it must place the window itself.
    common::SetScreenCentrePosition(this, true);
    common::CallPrepareFormHook(this, true);
    setUpDataAccess();
    setWindowTitle(ApplicationTitle());
    Gauge1->hide();

    QStringList entries;
    LoadBaseList(entries, true, programFolder);
    // Filling the list must not trigger ListBox1Click halfway. With the signals blocked it runs
    // just once, through the call below, when all entries are in.
    const QSignalBlocker quiet(ListBox1);
    ListBox1->addItems(entries);
    ListBox1Click();
}

void TF_Repair::setUpDataAccess()
{
    // Server type 0 browses through the remote server, every other value through the local one.
    // The run's settings further down allow three server types at once by combining their flags.
    BrowseConnection.SetAdsServerTypes(TServertype::instance().ServerType() == 0 ? ads::ADS_REMOTE_SERVER
                                                                                : ads::ADS_LOCAL_SERVER);
    BrowseTable.SetAdsConnection(&BrowseConnection);
    AdsSettings.SetDateFormat(QStringLiteral("DD.MM.YYYY"));
    AdsSettings.SetNumDecimals(2);
    AdsSettings.SetShowDeleted(true);
    AdsSettings.SetAdsServerTypes(ads::ADS_REMOTE_SERVER | ads::ADS_LOCAL_SERVER | ads::ADS_AIS_SERVER);
    AdsSettings.SetNumCachedTables(0);
    AdsSettings.SetNumCachedCursors(25);
}

void TF_Repair::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. The frame and the start values are set only when the program itself shows the
    // window.
    if (!event->spontaneous())
        common::SetFixedDialogFrame(this, false);
    // QDialog may position the dialog in its own handler, so FormShow has to come afterwards for
    // its placement to last.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TF_Repair::FormShow()
{
    Gauge1->setMinValue(0);
    Gauge1->setMaxValue(1);
    Gauge1->setProgress(0);
    // Without a look-and-feel hook nobody placed the form yet: centre it on
    // the primary monitor as its designed position says.
    if (common::HasScreenCentrePosition(this)) {
        // Clearing the mark makes this a one-time step: a later show does not move the window
        // again.
        common::SetScreenCentrePosition(this, false);
        common::PlaceOnMonitor(this, 0, true);
    }
}

void TF_Repair::ListBox1Click()
{
    // Cleared first, so an entry that is no database folder leaves it empty. FillJobList runs in
    // either case, and the jobs of the previous selection never remain.
    selectedFolder_.clear();
    if (ListBox1->currentRow() < 0 && ListBox1->count() > 0) {
        // Without the blocker, setCurrentRow would emit currentRowChanged and enter this method a
        // second time.
        const QSignalBlocker quiet(ListBox1);
        ListBox1->setCurrentRow(0);
    }
    if (const QListWidgetItem *item = ListBox1->currentItem(); item && IsDatabaseFolder(item->text()))
        selectedFolder_ = AbsoluteDatabaseFolder(item->text());
    FillJobList();
}

void TF_Repair::FillJobList()
{
    jobList_.Clear();
    for (const QString &table : EnumerateTables(selectedFolder_))
        jobList_.Add(table, selectedFolder_);
    if (jobList_.Count() > 0) {
        Gauge1->setMinValue(0);
        // The gauge counts from 0, so its maximum is the index of the last job: 5 tables give the
        // range 0 to 4.
        Gauge1->setMaxValue(jobList_.Count() - 1);
        Gauge1->setProgress(0);
    }
}

void TF_Repair::FlatButton_cancelClick()
{
    if (!Busy())
        close();
}

// QDialog sends Escape here, and also a close request for the visible dialog, so this check holds
// back close() calls as well.
void TF_Repair::reject()
{
    if (!Busy())
        QDialog::reject();
}

void TF_Repair::FlatButton1Click()
{
    // The message appears only when no run is busy; during a run the click goes on to the run
    // object even without a folder.
    if (selectedFolder_.isEmpty() && !Busy()) {
        ui_->ShowMessage(QString::fromUtf8(kNoDatabase));
        return;
    }
    // Message boxes and paint pumping inside this call can let TerminationRequested in. The flag
    // makes it leave the closing to the check after the run, so the window does not close
    // underneath its own run.
    inRun_ = true;
    run_->FlatButton1Click(selectedFolder_, jobList_);
    inRun_ = false;
    if (platform::PendingTerminationSignal() != 0)
        close();
}

void TF_Repair::TerminationRequested()
{
    if (!inRun_)
        close();
}

void TF_Repair::FlatButton1MouseDown(Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    QString path;
    // Cancelling the question empties the path, so an earlier entry does not stay in force. The
    // label below then disappears, as it is shown only while a path is set.
    ExpertPath() = ui_->AskInput(path, QString::fromUtf8(kExpertPrompt)) ? path : QString();
    HTMLabel2->setHtml(ExpertPath());
    HTMLabel2->setVisible(!ExpertPath().isEmpty());
}

// Disabling the list matters as much as the buttons: a new selection would refill the job list
// that the run was started with.
void TF_Repair::SetControlsEnabled(bool enabled)
{
    FlatButton_cancel->setEnabled(enabled);
    FlatButton1->setEnabled(enabled);
    ListBox1->setEnabled(enabled);
}

void TF_Repair::SetGaugeVisible(bool visible)
{
    Gauge1->setVisible(visible);
}

void TF_Repair::SetGaugeRange(int minimum, int maximum)
{
    Gauge1->setMinValue(minimum);
    Gauge1->setMaxValue(maximum);
}

void TF_Repair::SetGaugeProgress(int progress)
{
    Gauge1->setProgress(progress);
    // The run is called straight from the click handler, so control does not return to the event
    // loop between steps and the gauge needs this call to be redrawn.
    common::ProcessPaintMessages();
}

} // namespace dbmend
