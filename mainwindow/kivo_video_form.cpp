// Construction, layout, creation and destruction of the main window.
#include "mainwindow/kivo_video_form.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/converter_host.h"
#include "engine/job/job.h"
#include "engine/video_converter_thread.h"
#include "mainwindow/dialogs/video_log_form.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/open_video_dialog_filter.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/output_profile_choice.h"
#include "mainwindow/widgets/focus_exit_dispatcher.h"
#include "mainwindow/widgets/preview_panel.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_gauge.h"
#include "mainwindow/widgets/status_cell.h"
#include "mainwindow/widgets/video_image_list.h"
#include "platform/qt_message_presenter.h"
#include "platform/settings_store.h"
#include "platform/shell.h"

// Set by the constructor and cleared by the destructor, but only while it still points at that
// same window.
TKIVOVideoForm* KIVOVideoForm = nullptr;

namespace {

// The first size the window takes, and the floor for each dimension in DefaultSize.
constexpr int kClientWidth = 676;
constexpr int kClientHeight = 583;
// The summary pane's starting width; the list starts with the remaining 441 pixels (676 - 235).
constexpr int kSummaryWidth = 235;
// The picture panel is never narrower than this, and the preview area's fixed width policy holds
// the bottom area's left side to about it.
constexpr int kPreviewWidth = 278;
// A floor only; with a fixed vertical policy the panel keeps its layout's height when that is
// larger.
constexpr int kControlPanelHeight = 104;
constexpr int kSliderHeight = 34;
// Whole rows the job list shows at the default size.
constexpr int kDefaultVisibleRows = 5;

// One list column's caption and starting width. kColumns holds them in column order: BuildMiddle
// sets the header labels and widths by position.
struct ColumnSpec {
    const char* caption;
    int width;
};
constexpr ColumnSpec kColumns[kJobColumnCount] = {
    {"Name", 150}, {"Type", 50}, {"Target", 100}, {"Duration", 100},
    {"Size", 100}, {"Output File", 150}, {"Status", 100},
};

// Creates an action owned by parent. An empty hint sets no status tip, and a negative image leaves
// it without an icon; any status tip reaches the status line through event() below.
QAction* MakeAction(QObject* parent, const char* name, const QString& caption, const QString& hint = QString(),
                    int image = -1)
{
    auto* action = new QAction(caption, parent);
    action->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) action->setStatusTip(hint);
    if (image >= 0) action->setIcon(VideoImageList::Icon(image));
    return action;
}

// A flat tool button with its caption beside a 24 by 24 image. With NoFocus, clicking it leaves
// keyboard focus in whatever field had it.
QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                            int image)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(VideoImageList::Icon(image));
    button->setIconSize(QSize(24, 24));
    // Caption beside the image: a bar half as tall leaves the height to the list.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (!hint.isEmpty()) {
        button->setToolTip(hint);
        button->setStatusTip(hint);
    }
    return button;
}

// Preview buttons start disabled.
QPushButton* MakePreviewButton(QWidget* parent, const char* name, const QString& caption)
{
    // Sized by the panel's layout from the caption in the skin's font.
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setEnabled(false);
    return button;
}

}  // namespace

// The order matters: the skin creates settings_, BuildLayout creates the widgets, and FormCreate
// then wires them up and fills them from settings_.
TKIVOVideoForm::TKIVOVideoForm(QWidget* owner) : QMainWindow(owner), conversion_steps_(DefaultConversionSteps())
{
    // Other units reach the window through KIVOVideoForm while it is created.
    KIVOVideoForm = this;
    setObjectName(QStringLiteral("KIVOVideoForm"));
    // The window owns its own presenter; presenter_ points to it unless SetMessagePresenter
    // installs another.
    own_presenter_ = std::make_unique<QtMessagePresenter>(this);
    presenter_ = own_presenter_.get();
    // The skin first: controls made under it start with its font, palette and
    // style sheet, exactly as a skin chosen later leaves them.
    LoadStartSkin();
    // BuildLayout must run before FormCreate: FormCreate uses VideoListView and the profile box,
    // and both only exist after it.
    BuildLayout();
    FormCreate();
}

TKIVOVideoForm::~TKIVOVideoForm()
{
    // Normally the window closes only after its run has ended. When the
    // process ends otherwise, stop the run and wait for the worker: the event
    // loop is over, and the worker's pending calls are cancelled, not awaited.
    if (converter_thread_) {
        // The flag is set before the thread object is released, so the worker has already been
        // asked to stop by the time its owner is destroyed.
        converter_thread_->StopRequestedFlag = 1;
        converter_thread_.reset();
    }
    // When FormDestroy has already run, its destroyed_ guard makes this call return at once.
    FormDestroy();
    // The jobs die with their rows; the list is gone after this window.
    if (VideoListView) {
        while (VideoListView->topLevelItemCount() > 0) {
            // Rows are taken from the end. The job pointer has to be read before the row is
            // deleted, because the pointer is stored in the row.
            QTreeWidgetItem* row = VideoListView->takeTopLevelItem(VideoListView->topLevelItemCount() - 1);
            ConvertJob* job = JobOfRow(row);
            delete row;
            // A row without a job pointer is simply deleted.
            if (job) DeleteJob(job);
        }
    }
    // Every job is gone by now, so nothing later may reach one through CurrentJob.
    CurrentJob = nullptr;
    // The pages go before the host they write through; nothing exits meanwhile.
    {
        FocusExitDispatcher::Suspend no_exits;
        delete OutputPageControl;
        // With OutputPageControl null, VideoListViewSelectItem returns early if a selection change
        // still arrives.
        OutputPageControl = nullptr;
        option_editor_.reset();
    }
    // The check leaves the global alone if another window has replaced this one.
    if (KIVOVideoForm == this) KIVOVideoForm = nullptr;
}

void TKIVOVideoForm::SetMessagePresenter(MessagePresenter* presenter)
{
    // Passing null restores the window's own presenter. The window does not own a presenter passed
    // in, so that presenter must outlive its use here.
    presenter_ = presenter ? presenter : own_presenter_.get();
}

// Builds the menus, tool bar, central splitters and status bar, in that order.
void TKIVOVideoForm::BuildLayout()
{
    // Until it is shown; then it takes its default size in the skin.
    resize(kClientWidth, kClientHeight);
    BuildMenus();
    BuildToolBar();

    // Middle (list | summary) over bottom (preview | profile and pages).
    // bsSkinSplitter3 and bsSkinSplitter1 refuse every resize: their handles
    // are disabled. bsSkinSplitter2 resizes list and summary.
    auto* outer = new QSplitter(Qt::Vertical, this);
    outer->setObjectName(QStringLiteral("bsSkinSplitter3"));
    outer->setChildrenCollapsible(false);
    outer->addWidget(BuildMiddle());
    outer->addWidget(BuildBottom());
    // Extra height goes to the middle area; the bottom keeps its own height.
    outer->setStretchFactor(0, 1);
    outer->setStretchFactor(1, 0);
    // Handle 0 of a QSplitter is never shown, so handle 1 is the only one between the two areas.
    outer->handle(1)->setEnabled(false);
    outer->setHandleWidth(4);
    setCentralWidget(outer);

    BuildStatusBar();
}

void TKIVOVideoForm::BuildMenus()
{
    // QMainWindow creates its menu bar on first request.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("bsSkinMainMenuBar2"));
    // Adds a named separator to menu and returns it; only N6 is kept as a member.
    const auto separator = [](QMenu* menu, const char* name) {
        QAction* line = menu->addSeparator();
        line->setObjectName(QLatin1String(name));
        return line;
    };

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    // The menu's image (66) stays off the bar: a Qt menu bar draws an item's
    // icon in place of its caption, and "File" must stay readable.
    QAction* open = MakeAction(file, "Open1", QStringLiteral("Add Video File ..."), QString(), VideoImageList::kAddImage);
    connect(open, &QAction::triggered, this, [this] { NewBtnClick(); });
    file->addAction(open);
    QAction* exit = MakeAction(file, "Exit1", QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, [this] { Exit1Click(); });
    file->addAction(exit);

    QMenu* action = bar->addMenu(QStringLiteral("Action"));
    action->setObjectName(QStringLiteral("Action1"));
    // The Action menu entries are kept as members, while Select All and Unselect All are locals.
    // Their handlers are connected further down, together with the popup's matching entries.
    StartConverting1 = MakeAction(action, "StartConverting1", QStringLiteral("Start Encoding"),
                                  QStringLiteral("Start the video converting."), VideoImageList::kStartImage);
    PauseConverting1 = MakeAction(action, "PauseConverting1", QStringLiteral("Pause"),
                                  QStringLiteral("Pause the converting"), VideoImageList::kPauseImage);
    StopConverting1 = MakeAction(action, "StopConverting1", QStringLiteral("Stop"),
                                 QStringLiteral("Stop the video converting"), VideoImageList::kStopImage);
    PlayVideo1 = MakeAction(action, "PlayVideo1", QStringLiteral("Play Video"), QString(),
                            VideoImageList::kPlayVideoImage);
    PauseVideo1 = MakeAction(action, "PauseVideo1", QStringLiteral("Pause"), QString(),
                             VideoImageList::kPauseVideoImage);
    StopVideo1 = MakeAction(action, "StopVideo1", QStringLiteral("Stop"), QString(), VideoImageList::kStopVideoImage);
    Delete1 = MakeAction(action, "Delete1", QStringLiteral("Delete"), QString(), VideoImageList::kDeleteImage);
    QAction* select_all = MakeAction(action, "SelectAll1", QStringLiteral("Select All"));
    QAction* unselect_all = MakeAction(action, "UnselectAll1", QStringLiteral("Unselect All"));
    action->addAction(StartConverting1);
    action->addAction(PauseConverting1);
    action->addAction(StopConverting1);
    separator(action, "N1");
    action->addAction(PlayVideo1);
    action->addAction(PauseVideo1);
    action->addAction(StopVideo1);
    separator(action, "N3");
    action->addAction(Delete1);
    separator(action, "N2");
    action->addAction(select_all);
    action->addAction(unselect_all);

    QMenu* option = bar->addMenu(QStringLiteral("Option"));
    option->setObjectName(QStringLiteral("Option1"));
    QAction* skin = MakeAction(option, "Skin1", QStringLiteral("Change Skin ..."));
    connect(skin, &QAction::triggered, this, [this] { Skin1Click(); });
    option->addAction(skin);
    separator(option, "N8");
    QAction* folder = MakeAction(option, "Chooseoutputfilename1", QStringLiteral("Choose default output directory"));
    connect(folder, &QAction::triggered, this, [this] { Chooseoutputfilename1Click(); });
    option->addAction(folder);

    QMenu* tools = bar->addMenu(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    ViewCodecLogs1 = MakeAction(tools, "ViewCodecLogs1", QStringLiteral("View Codec Logs ..."));
    connect(ViewCodecLogs1, &QAction::triggered, this, [this] { ViewCodecLogs1Click(); });
    tools->addAction(ViewCodecLogs1);
    separator(tools, "N12");
    PSPVideoTransfer1 = MakeAction(tools, "PSPVideoTransfer1", QStringLiteral("PSP Video Transfer"));
    connect(PSPVideoTransfer1, &QAction::triggered, this, [this] { PSPVideoTransfer1Click(); });
    tools->addAction(PSPVideoTransfer1);

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help1"));
    Help2 = MakeAction(help, "Help2", QStringLiteral("Help"));
    connect(Help2, &QAction::triggered, this, [this] { Help2Click(); });
    help->addAction(Help2);
    N6 = separator(help, "N6");
    Support1 = MakeAction(help, "Support1", QStringLiteral("Support"));
    connect(Support1, &QAction::triggered, this, [this] { Support1Click(); });
    help->addAction(Support1);
    Home1 = MakeAction(help, "Home1", QStringLiteral("Home"));
    connect(Home1, &QAction::triggered, this, [this] { Home1Click(); });
    help->addAction(Home1);
    separator(help, "N5");
    About1 = MakeAction(help, "About1", QStringLiteral("About"));
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    help->addAction(About1);

    // The list's context menu. It opens at the point the list reports, through the
    // customContextMenuRequested connection made in BuildMiddle.
    VideoPopupMenu = new QMenu(this);
    VideoPopupMenu->setObjectName(QStringLiteral("VideoPopupMenu"));
    QAction* add = MakeAction(VideoPopupMenu, "AddVideoFiles1", QStringLiteral("Add Video Files ..."), QString(),
                              VideoImageList::kAddImage);
    // Both stream sub-menus belong to the popup, and their status tips sit on their menu actions.
    ChooseVideoStream1 = new QMenu(QStringLiteral("Choose Video Stream"), VideoPopupMenu);
    ChooseVideoStream1->setObjectName(QStringLiteral("ChooseVideoStream1"));
    ChooseVideoStream1->menuAction()->setStatusTip(QStringLiteral("Choose which video stream should be outputted."));
    ChooseAudioStream1 = new QMenu(QStringLiteral("Choose Audio Stream"), VideoPopupMenu);
    ChooseAudioStream1->setObjectName(QStringLiteral("ChooseAudioStream1"));
    ChooseAudioStream1->menuAction()->setStatusTip(QStringLiteral("Choose which audio stream should be outputted."));
    StartEncoding1 = MakeAction(VideoPopupMenu, "StartEncoding1", QStringLiteral("Start Encoding"),
                                QStringLiteral("Start the video converting."), VideoImageList::kStartImage);
    Pause1 = MakeAction(VideoPopupMenu, "Pause1", QStringLiteral("Pause"), QStringLiteral("Pause the converting"),
                        VideoImageList::kPauseImage);
    Stop1 = MakeAction(VideoPopupMenu, "Stop1", QStringLiteral("Stop"), QStringLiteral("Stop the video converting"),
                       VideoImageList::kStopImage);
    Delete2 = MakeAction(VideoPopupMenu, "Delete2", QStringLiteral("Delete"), QString(), VideoImageList::kDeleteImage);
    QAction* select_all2 = MakeAction(VideoPopupMenu, "SelectAll2", QStringLiteral("Select All"));
    QAction* unselect_all2 = MakeAction(VideoPopupMenu, "UnselectAll2", QStringLiteral("Unselect All"));
    VideoPopupMenu->addAction(add);
    separator(VideoPopupMenu, "N10");
    VideoPopupMenu->addMenu(ChooseVideoStream1);
    VideoPopupMenu->addMenu(ChooseAudioStream1);
    separator(VideoPopupMenu, "N4");
    VideoPopupMenu->addAction(StartEncoding1);
    VideoPopupMenu->addAction(Pause1);
    VideoPopupMenu->addAction(Stop1);
    separator(VideoPopupMenu, "N9");
    VideoPopupMenu->addAction(Delete2);
    separator(VideoPopupMenu, "N11");
    VideoPopupMenu->addAction(select_all2);
    VideoPopupMenu->addAction(unselect_all2);
    // VideoPopupMenuPopup runs each time just before the popup opens; the stream entries are made
    // by that rebuild.
    connect(VideoPopupMenu, &QMenu::aboutToShow, this, [this] { VideoPopupMenuPopup(); });
    // Empty and disabled until the menu first opens.
    ChooseVideoStream1->setEnabled(false);
    ChooseAudioStream1->setEnabled(false);

    connect(add, &QAction::triggered, this, [this] { NewBtnClick(); });
    // Each pair below links a main-menu entry and its popup twin to one handler, so the two always
    // do the same thing.
    for (QAction* a : {StartConverting1, StartEncoding1})
        connect(a, &QAction::triggered, this, [this] { ConvertBtnClick(); });
    for (QAction* a : {PauseConverting1, Pause1})
        connect(a, &QAction::triggered, this, [this] { PauseConvertingBtnClick(); });
    for (QAction* a : {StopConverting1, Stop1})
        connect(a, &QAction::triggered, this, [this] { ConvertStopBtnClick(); });
    for (QAction* a : {Delete1, Delete2}) connect(a, &QAction::triggered, this, [this] { DeleteBtnClick(); });
    for (QAction* a : {select_all, select_all2})
        connect(a, &QAction::triggered, this, [this] { SelectAll1Click(); });
    for (QAction* a : {unselect_all, unselect_all2})
        connect(a, &QAction::triggered, this, [this] { UnselectAll1Click(); });
    // The preview entries run the preview buttons' own handlers.
    connect(PlayVideo1, &QAction::triggered, this, [this] { ClickPreviewButton("PlayBtn"); });
    connect(PauseVideo1, &QAction::triggered, this, [this] { ClickPreviewButton("PauseBtn"); });
    connect(StopVideo1, &QAction::triggered, this, [this] { ClickPreviewButton("StopBtn"); });
}

void TKIVOVideoForm::BuildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    // The bar is fixed at the top: it cannot be moved or floated, and with its toggle action
    // hidden, no context menu can hide it.
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, bar);

    NewBtn = MakeToolButton(bar, "NewBtn", QStringLiteral("Add"), QStringLiteral("Add Video Files ..."),
                            VideoImageList::kAddImage);
    DeleteBtn = MakeToolButton(bar, "DeleteBtn", QStringLiteral("Delete"),
                               QStringLiteral("Delete the selected  video conversion"), VideoImageList::kDeleteImage);
    ConvertStopBtn = MakeToolButton(bar, "ConvertStopBtn", QStringLiteral("Stop"), QStringLiteral("Stop converting"),
                                    VideoImageList::kStopImage);
    PauseConvertingBtn = MakeToolButton(bar, "PauseConvertingBtn", QStringLiteral("Pause"),
                                        QStringLiteral("Pause converting"), VideoImageList::kPauseImage);
    ConvertBtn = MakeToolButton(bar, "ConvertBtn", QStringLiteral("Convert"), QStringLiteral("Quick Convert !"),
                                VideoImageList::kStartImage);
    HelpBtn = MakeToolButton(bar, "HelpBtn", QStringLiteral("Help"), QString(), VideoImageList::kHelpImage);

    // The bar's order is Add and Delete, then Stop, Pause and Convert, then Help, with separators
    // between the groups.
    bar->addWidget(NewBtn);
    bar->addWidget(DeleteBtn);
    bar->addSeparator();
    bar->addWidget(ConvertStopBtn);
    bar->addWidget(PauseConvertingBtn);
    bar->addWidget(ConvertBtn);
    bar->addSeparator();
    bar->addWidget(HelpBtn);

    connect(NewBtn, &QToolButton::clicked, this, [this] { NewBtnClick(); });
    connect(DeleteBtn, &QToolButton::clicked, this, [this] { DeleteBtnClick(); });
    connect(ConvertStopBtn, &QToolButton::clicked, this, [this] { ConvertStopBtnClick(); });
    connect(PauseConvertingBtn, &QToolButton::clicked, this, [this] { PauseConvertingBtnClick(); });
    connect(ConvertBtn, &QToolButton::clicked, this, [this] { ConvertBtnClick(); });
    // The Help button runs the same handler as Help > Help.
    connect(HelpBtn, &QToolButton::clicked, this, [this] { Help2Click(); });
}

QWidget* TKIVOVideoForm::BuildMiddle()
{
    // The splitter is created without a parent; BuildLayout's outer splitter takes it over through
    // addWidget.
    auto* middle = new QSplitter(Qt::Horizontal);
    middle->setObjectName(QStringLiteral("bsSkinSplitter2"));
    middle->setChildrenCollapsible(false);

    VideoListView = new QTreeWidget(middle);
    VideoListView->setObjectName(QStringLiteral("VideoListView"));
    VideoListView->setColumnCount(kJobColumnCount);
    QStringList captions;
    for (const ColumnSpec& c : kColumns) captions << QLatin1String(c.caption);
    VideoListView->setHeaderLabels(captions);
    for (int i = 0; i < kJobColumnCount; ++i) VideoListView->setColumnWidth(i, kColumns[i].width);
    // With no stretch the last column keeps its 100 pixels, and any extra width stays empty.
    VideoListView->header()->setStretchLastSection(false);
    // Columns move only when a run shows "Status" in the fourth place.
    VideoListView->header()->setSectionsMovable(false);
    // A flat list: no root decoration and no expanding, matching the rows' ItemNeverHasChildren
    // flag.
    VideoListView->setRootIsDecorated(false);
    VideoListView->setItemsExpandable(false);
    VideoListView->setUniformRowHeights(true);
    // Several rows can be selected, but VideoListViewSelectItem shows only the first selected row
    // in list order.
    VideoListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VideoListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are never edited in place; texts come only from UpdateJobRow.
    VideoListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VideoListView->setIconSize(QSize(16, 16));
    // JobRowHeight copies this font onto its probe, so the default size is measured in the font
    // the rows really use.
    QFont list_font(QStringLiteral("Arial"));
    list_font.setPixelSize(14);
    VideoListView->setFont(list_font);
    // The selection stays visible when the list loses focus.
    QPalette pal = VideoListView->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    VideoListView->setPalette(pal);
    // For a scroll area, the point is given in viewport coordinates, which is why the lambda maps
    // it from the viewport to global coordinates.
    VideoListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VideoListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { VideoPopupMenu->popup(VideoListView->viewport()->mapToGlobal(at)); });
    // The delegate gets the address of GaugeSkinName rather than a copy, so a later skin change
    // reaches the status cells once the viewport repaints.
    status_delegate_ = new StatusCellDelegate(VideoListView, &GaugeSkinName);
    VideoListView->setItemDelegateForColumn(kStatusColumn, status_delegate_);

    VideoInfoRichEdit = new QTextEdit(middle);
    VideoInfoRichEdit->setObjectName(QStringLiteral("VideoInfoRichEdit"));
    // The summary can only be read. It is unwrapped and fixed-pitch, so each text line keeps its
    // own columns.
    VideoInfoRichEdit->setReadOnly(true);
    VideoInfoRichEdit->setLineWrapMode(QTextEdit::NoWrap);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    fixed.setPixelSize(12);
    VideoInfoRichEdit->setFont(fixed);

    middle->addWidget(VideoListView);
    middle->addWidget(VideoInfoRichEdit);
    middle->setStretchFactor(0, 1);
    middle->setStretchFactor(1, 0);
    // Starting sizes for the two panes: 441 pixels for the list and 235 for the summary.
    middle->setSizes({kClientWidth - kSummaryWidth, kSummaryWidth});
    return middle;
}

QWidget* TKIVOVideoForm::BuildBottom()
{
    // Another parentless splitter, adopted by the outer splitter.
    auto* bottom = new QSplitter(Qt::Horizontal);
    bottom->setObjectName(QStringLiteral("bsSkinSplitter1"));
    bottom->setChildrenCollapsible(false);

    // Preview area: the player's picture above its control panel.
    auto* preview = new QWidget(bottom);
    preview->setObjectName(QStringLiteral("PreviewArea"));
    // The picture's width, or more when the controls under it need it in the
    // skin's font.
    preview->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* preview_layout = new QVBoxLayout(preview);
    preview_layout->setContentsMargins(0, 0, 0, 0);
    preview_layout->setSpacing(0);
    Panel1 = new PreviewPanel(preview);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumWidth(kPreviewWidth);
    ControlPanel = new QFrame(preview);
    ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
    ControlPanel->setFrameShape(QFrame::StyledPanel);
    // At least the layout's height; taller when the skin's font needs it.
    ControlPanel->setMinimumHeight(kControlPanelHeight);
    // The panel keeps its layout's height, so extra height goes to the picture.
    ControlPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* slider = new QSlider(Qt::Horizontal, ControlPanel);
    slider->setObjectName(QStringLiteral("VideoSlider"));
    slider->setMinimumHeight(kSliderHeight);
    slider->setTickPosition(QSlider::TicksBelow);
    // A maximum of zero gives the slider no range; it starts disabled as well.
    slider->setMaximum(0);
    slider->setEnabled(false);
    // Screen readers announce the slider as "Position".
    slider->setAccessibleName(QStringLiteral("Position"));
    VideoSlider = slider;
    PlayBtn = MakePreviewButton(ControlPanel, "PlayBtn", QStringLiteral("Play"));
    PauseBtn = MakePreviewButton(ControlPanel, "PauseBtn", QStringLiteral("Pause"));
    StopBtn = MakePreviewButton(ControlPanel, "StopBtn", QStringLiteral("Stop"));
    // Each jump is captioned the way it goes: back on the left, ahead on the right.
    PrevBtn = MakePreviewButton(ControlPanel, "PrevBtn", QStringLiteral("Backward"));
    PrevBtn->setToolTip(QStringLiteral("Jump 15 seconds back"));
    PrevBtn->setAccessibleDescription(PrevBtn->toolTip());
    NextBtn = MakePreviewButton(ControlPanel, "NextBtn", QStringLiteral("Forward"));
    NextBtn->setToolTip(QStringLiteral("Jump 15 seconds ahead"));
    NextBtn->setAccessibleDescription(NextBtn->toolTip());
    // The label starts at zero for both the position and the length.
    auto* time = new QLabel(QStringLiteral("00:00:00/00:00:00"), ControlPanel);
    VideoTimeLabel = time;
    time->setObjectName(QStringLiteral("VideoTimeLabel"));
    time->setAlignment(Qt::AlignCenter);
    // Slider across the top; Play, Pause, Stop; the two jumps and the time.
    auto* controls = new QGridLayout(ControlPanel);
    controls->setContentsMargins(6, 1, 6, 6);
    controls->setHorizontalSpacing(8);
    controls->setVerticalSpacing(4);
    // The slider spans all three columns, and equal column stretch gives each button the same
    // width.
    controls->addWidget(slider, 0, 0, 1, 3);
    controls->addWidget(PlayBtn, 1, 0);
    controls->addWidget(PauseBtn, 1, 1);
    controls->addWidget(StopBtn, 1, 2);
    controls->addWidget(PrevBtn, 2, 0);
    controls->addWidget(NextBtn, 2, 1);
    controls->addWidget(time, 2, 2);
    for (int column = 0; column < 3; ++column) controls->setColumnStretch(column, 1);
    // Panel1 takes any spare height, and the control panel keeps its own.
    preview_layout->addWidget(Panel1, 1);
    preview_layout->addWidget(ControlPanel, 0);

    // Profile choice above the option pages.
    auto* options = new QWidget(bottom);
    options->setObjectName(QStringLiteral("OptionArea"));
    auto* options_layout = new QVBoxLayout(options);
    options_layout->setContentsMargins(4, 4, 2, 2);
    options_layout->setSpacing(4);
    auto* profile_row = new QHBoxLayout;
    auto* profile_label = new QLabel(QStringLiteral("Output Profiles: "), options);
    profile_label->setObjectName(QStringLiteral("OutputProfileLabel"));
    OutputProfileComboBox = new TbsSkinComboBox(options);
    OutputProfileComboBox->setObjectName(QStringLiteral("OutputProfileComboBox"));
    // A pick list: a typed character must not re-profile the shown job.
    OutputProfileComboBox->SetEditable(false);
    // The label is linked to the box as its buddy.
    profile_label->setBuddy(OutputProfileComboBox);
    profile_row->addWidget(profile_label);
    profile_row->addWidget(OutputProfileComboBox, 1);
    options_layout->addLayout(profile_row);

    OutputPageControl = new QTabWidget(options);
    OutputPageControl->setObjectName(QStringLiteral("OutputPageControl"));
    OutputPageControl->setTabPosition(QTabWidget::South);
    OutputPageControl->setUsesScrollButtons(true);
    // Seven tabs share under 400 pixels: keep them compact.
    OutputPageControl->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 2px 5px; }"));
    // The editor keeps a reference to *option_host_, so the host has to outlive the editor; the
    // destructor therefore resets the editor first.
    option_host_ = MakeFormOptionHost(this);
    option_editor_ = std::make_unique<OptionEditor>(*option_host_, OutputPageControl, OutputProfileComboBox, this);
    options_layout->addWidget(OutputPageControl, 1);

    bottom->addWidget(preview);
    bottom->addWidget(options);
    // The preview area keeps its width, and the option area takes any extra.
    bottom->setStretchFactor(0, 0);
    bottom->setStretchFactor(1, 1);
    // As in BuildLayout, a disabled handle keeps the user from moving this split.
    bottom->handle(1)->setEnabled(false);
    bottom->setHandleWidth(4);
    return bottom;
}

void TKIVOVideoForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // No size grip, since the frame already resizes the window.
    bar->setSizeGripEnabled(false);
    TotalStatusPanel = new QLabel(bar);
    TotalStatusPanel->setObjectName(QStringLiteral("TotalStatusPanel"));
    // Hints and results may quote names from files: never read as markup.
    TotalStatusPanel->setTextFormat(Qt::PlainText);
    // A long hint or file name is cut at the bar's end, never widens the window.
    TotalStatusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    MainGauge = new TbsSkinGauge(bar);
    MainGauge->setObjectName(QStringLiteral("MainGauge"));
    MainGauge->SetSkinDataName(QStringLiteral("statusgauge"));
    // A fixed 149 by 16 gauge running from 0 to 100. It shows progress text without a percent
    // sign.
    MainGauge->setFixedSize(149, 16);
    MainGauge->SetMaxValue(100);
    MainGauge->SetMinValue(0);
    MainGauge->SetValue(0);
    MainGauge->SetShowProgressText(true);
    MainGauge->SetShowPercent(false);
    CapacityText = new QLabel(bar);
    CapacityText->setObjectName(QStringLiteral("CapacityText"));
    CapacityText->setFixedWidth(166);
    CapacityText->setAlignment(Qt::AlignCenter);
    // The capacity label starts disabled.
    CapacityText->setEnabled(false);
    bar->addWidget(TotalStatusPanel, 1);
    bar->addPermanentWidget(MainGauge);
    bar->addPermanentWidget(CapacityText);
    // The status text starts in black.
    SetStatusFontColor(0x000000);
}

// Finishes setting up the window once the widgets exist; the order of the steps below matters.
void TKIVOVideoForm::FormCreate()
{
    setWindowTitle(QStringLiteral("KIVO iPod Video Converter"));
    SetUpPreview();
    // Run once with an empty list before the selection signal is connected. It disables the pages,
    // clears the summary and sets the choice and preview states for "no job".
    VideoListViewSelectItem();

    // From here on, every selection change, whether by mouse, keyboard or code, goes through
    // VideoListViewSelectItem.
    connect(VideoListView, &QTreeWidget::itemSelectionChanged, this, [this] { VideoListViewSelectItem(); });
    // Files dropped on the list are added as sources.
    VideoListView->viewport()->installEventFilter(this);
    VideoListView->viewport()->setAcceptDrops(true);
    VideoListView->setDragDropMode(QAbstractItemView::DropOnly);

    // The filters are parsed once here, and RunOpenVideoDialog reuses them on every opening.
    open_video_filters_ = DialogNameFilters(QString::fromLatin1(kOpenVideoDialogFilter));
    // This depends on settings_, which the constructor created in LoadStartSkin.
    LoadSettingsAndProfiles();
    SetUpMenuCommands();
    UpdateConvertButtons();
}

// Stops the preview, closes the log window, detaches the profile box and turns off drops. The
// destroyed_ guard lets this run only once, however many times it is called.
void TKIVOVideoForm::FormDestroy()
{
    // A second call does nothing.
    if (destroyed_) return;
    destroyed_ = true;
    ShutDownPreview();
    delete CodecLogForm;  // the guarded pointer clears itself
    // After this the profile box's OnChange handler is gone, so a later change in it runs no
    // profile handler.
    ReleaseProfileChoice();
    if (VideoListView) {
        // Drops stop before the filter goes, so no drop arrives unhandled.
        VideoListView->viewport()->setAcceptDrops(false);
        VideoListView->viewport()->removeEventFilter(this);
    }
}

// Measures one list row by building a local one-column probe list that is deleted on return.
int TKIVOVideoForm::JobRowHeight() const
{
    // A row as the list draws it: a check box, a row image and a text in the
    // list's font, under the skin's style sheet.
    QTreeWidget probe;
    // The same object name lets style sheet rules that select the list by name apply to the probe
    // too.
    probe.setObjectName(VideoListView->objectName());
    probe.setFont(VideoListView->font());
    probe.setIconSize(VideoListView->iconSize());
    probe.setColumnCount(1);
    auto* row = new QTreeWidgetItem(&probe);
    // "Xg" has a tall letter and one that descends below the line, so the height covers both.
    row->setText(0, QStringLiteral("Xg"));
    row->setIcon(0, VideoImageList::Icon(kRowImageIdle));
    row->setCheckState(0, Qt::Checked);
    probe.ensurePolished();
    return probe.sizeHintForRow(0);
}

// The size a window gets in the current skin: 676 by 583 at least, the controls' minimum, enough
// list height for five rows, and no more than the screen.
QSize TKIVOVideoForm::DefaultSize()
{
    // Sizes as they will be shown: every control polished by the skin, every
    // pending layout done.
    ensurePolished();
    for (QWidget* w : findChildren<QWidget*>()) w->ensurePolished();
    // Pending layout requests are handled now, so the size hints below are up to date.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout()) layout()->activate();
    // At the window's minimum height the list has its middle area's minimum;
    // it gets what it lacks for the rows on top of that.
    const int list_height = VideoListView->header()->sizeHint().height() + kDefaultVisibleRows * JobRowHeight() +
                            2 * VideoListView->frameWidth() +
                            VideoListView->horizontalScrollBar()->sizeHint().height() + 1;
    const QWidget* middle = VideoListView->parentWidget();
    // With a middle area whose minimum is 100 pixels, the list lacks 43; if the window's minimum
    // height is 500, the height is max(583, 543) = 583.
    const int list_lacks = std::max(0, list_height - middle->minimumSizeHint().height());
    const QSize least = minimumSizeHint();
    QSize size(std::max(kClientWidth, least.width()), std::max(kClientHeight, least.height() + list_lacks));
    if (const QScreen* on = screen()) {
        // The frame's own margins count against the screen as well.
        const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize();
        size = size.boundedTo(on->availableGeometry().size() - frame);
    }
    return size;
}

// Resizes the window to its default size unless the user has chosen another size, then splits the
// outer area. Skin1Click and the first show call it.
void TKIVOVideoForm::ApplyDefaultSize()
{
    // Another size than the last default (or than the least the controls
    // needed then) is the user's, and stays.
    if (default_size_.isValid() && size() != default_size_.expandedTo(minimumSize())) return;
    default_size_ = DefaultSize();
    resize(default_size_);
    // The bottom area at the height its pages need, the list over the rest,
    // however the window got to this size.
    if (auto* outer = qobject_cast<QSplitter*>(centralWidget())) {
        if (layout()) layout()->activate();  // the splitter at the new size
        const int bottom = outer->widget(1)->minimumSizeHint().height();
        // For example, an outer height of 600, a 4 pixel handle and a bottom minimum of 250 leave
        // 346 pixels for the middle area.
        outer->setSizes({std::max(0, outer->height() - outer->handleWidth() - bottom), bottom});
    }
}

void TKIVOVideoForm::showEvent(QShowEvent* event)
{
    // Only the first show made by the program applies the default size; spontaneous shows, such as
    // restoring from minimized, leave the size alone.
    if (!event->spontaneous() && !default_size_.isValid()) ApplyDefaultSize();
    QMainWindow::showEvent(event);
}

bool TKIVOVideoForm::event(QEvent* event)
{
    // Hints of buttons and menu entries go to the status line.
    if (event->type() == QEvent::StatusTip) {
        ShowApplicationHint(static_cast<QStatusTipEvent*>(event)->tip());
        // Accepting the event here keeps the tip from going any further; an empty tip clears the
        // line.
        return true;
    }
    return QMainWindow::event(event);
}

bool TKIVOVideoForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only the list's viewport is routed to ListViewWndProc. When it returns false, the event goes
    // on to the viewport as usual.
    if (VideoListView && watched == VideoListView->viewport()) return ListViewWndProc(event);
    return QMainWindow::eventFilter(watched, event);
}

void TKIVOVideoForm::ShowApplicationHint(const QString& hint)
{
    // A hint "short|long" shows its long part.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    // For example, "Add|Add video files" shows "Add video files"; a hint without a bar is shown
    // whole.
    TotalStatusPanel->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
}
