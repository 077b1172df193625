// Construction, layout, creation and destruction of the main window.
#include "mainwindow/kivo_video_form.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/job.h"
#include "engine/video_converter_thread.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/open_video_dialog_filter.h"
#include "mainwindow/options/focus_exit_dispatcher.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/output_profile_choice.h"
#include "mainwindow/skin_combo_box.h"
#include "mainwindow/skin_gauge.h"
#include "mainwindow/status_cell.h"
#include "mainwindow/video_image_list.h"
#include "platform/qt_message_presenter.h"
#include "platform/settings_store.h"

TKIVOVideoForm* KIVOVideoForm = nullptr;

namespace {

constexpr int kClientWidth = 676;
constexpr int kClientHeight = 583;
constexpr int kSummaryWidth = 235;
constexpr int kPreviewWidth = 278;
constexpr int kControlPanelHeight = 104;

struct ColumnSpec {
    const char* caption;
    int width;
};
constexpr ColumnSpec kColumns[kJobColumnCount] = {
    {"Name", 150}, {"Type", 50}, {"Target", 100}, {"Duration", 100},
    {"Size", 100}, {"Output File", 150}, {"Status", 100},
};

QAction* MakeAction(QObject* parent, const char* name, const QString& caption, const QString& hint = QString(),
                    int image = -1)
{
    auto* action = new QAction(caption, parent);
    action->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) action->setStatusTip(hint);
    if (image >= 0) action->setIcon(VideoImageList::Icon(image));
    return action;
}

QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                            int image)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(VideoImageList::Icon(image));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (!hint.isEmpty()) {
        button->setToolTip(hint);
        button->setStatusTip(hint);
    }
    return button;
}

QPushButton* MakePreviewButton(QWidget* parent, const char* name, const QString& caption, int left, int top)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, top, 70, 25);
    button->setEnabled(false);
    return button;
}

}  // namespace

TKIVOVideoForm::TKIVOVideoForm(QWidget* owner) : QMainWindow(owner), conversion_steps_(DefaultConversionSteps())
{
    // Other units reach the window through KIVOVideoForm while it is created.
    KIVOVideoForm = this;
    setObjectName(QStringLiteral("KIVOVideoForm"));
    own_presenter_ = std::make_unique<QtMessagePresenter>(this);
    presenter_ = own_presenter_.get();
    BuildLayout();
    FormCreate();
}

TKIVOVideoForm::~TKIVOVideoForm()
{
    // Normally the window closes only after its run has ended. When the
    // process ends otherwise, stop the run and wait for the worker: the event
    // loop is over, and the worker's pending calls are cancelled, not awaited.
    if (converter_thread_) {
        converter_thread_->StopRequestedFlag = 1;
        converter_thread_.reset();
    }
    FormDestroy();
    // The jobs die with their rows; the list is gone after this window.
    if (VideoListView) {
        while (VideoListView->topLevelItemCount() > 0) {
            QTreeWidgetItem* row = VideoListView->takeTopLevelItem(VideoListView->topLevelItemCount() - 1);
            ConvertJob* job = JobOfRow(row);
            delete row;
            if (job) DeleteJob(job);
        }
    }
    CurrentJob = nullptr;
    // The pages go before the host they write through; nothing exits meanwhile.
    {
        FocusExitDispatcher::Suspend no_exits;
        delete OutputPageControl;
        OutputPageControl = nullptr;
        option_editor_.reset();
    }
    if (KIVOVideoForm == this) KIVOVideoForm = nullptr;
}

void TKIVOVideoForm::SetMessagePresenter(MessagePresenter* presenter)
{
    presenter_ = presenter ? presenter : own_presenter_.get();
}

void TKIVOVideoForm::BuildLayout()
{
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
    outer->setStretchFactor(0, 1);
    outer->setStretchFactor(1, 0);
    outer->handle(1)->setEnabled(false);
    outer->setHandleWidth(4);
    setCentralWidget(outer);

    BuildStatusBar();
}

void TKIVOVideoForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("bsSkinMainMenuBar2"));

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* open = MakeAction(file, "Open1", QStringLiteral("Add Video File ..."), QString(), VideoImageList::kAddImage);
    connect(open, &QAction::triggered, this, [this] { NewBtnClick(); });
    file->addAction(open);
    QAction* exit = MakeAction(file, "Exit1", QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, [this] { close(); });
    file->addAction(exit);

    QMenu* action = bar->addMenu(QStringLiteral("Action"));
    action->setObjectName(QStringLiteral("Action1"));
    StartConverting1 = MakeAction(action, "StartConverting1", QStringLiteral("Start Encoding"),
                                  QStringLiteral("Start the video converting."), VideoImageList::kStartImage);
    PauseConverting1 = MakeAction(action, "PauseConverting1", QStringLiteral("Pause"),
                                  QStringLiteral("Pause the converting"), VideoImageList::kPauseImage);
    StopConverting1 = MakeAction(action, "StopConverting1", QStringLiteral("Stop"),
                                 QStringLiteral("Stop the video converting"), VideoImageList::kStopImage);
    Delete1 = MakeAction(action, "Delete1", QStringLiteral("Delete"), QString(), VideoImageList::kDeleteImage);
    QAction* select_all = MakeAction(action, "SelectAll1", QStringLiteral("Select All"));
    QAction* unselect_all = MakeAction(action, "UnselectAll1", QStringLiteral("Unselect All"));
    action->addAction(StartConverting1);
    action->addAction(PauseConverting1);
    action->addAction(StopConverting1);
    action->addSeparator()->setObjectName(QStringLiteral("N1"));
    action->addAction(Delete1);
    action->addSeparator()->setObjectName(QStringLiteral("N2"));
    action->addAction(select_all);
    action->addAction(unselect_all);

    QMenu* option = bar->addMenu(QStringLiteral("Option"));
    option->setObjectName(QStringLiteral("Option1"));
    QAction* skin = MakeAction(option, "Skin1", QStringLiteral("Change Skin ..."));
    connect(skin, &QAction::triggered, this, [this] { Skin1Click(); });
    option->addAction(skin);
    option->addSeparator()->setObjectName(QStringLiteral("N8"));
    QAction* folder = MakeAction(option, "Chooseoutputfilename1", QStringLiteral("Choose default output directory"));
    connect(folder, &QAction::triggered, this, [this] { Chooseoutputfilename1Click(); });
    option->addAction(folder);

    VideoPopupMenu = new QMenu(this);
    VideoPopupMenu->setObjectName(QStringLiteral("VideoPopupMenu"));
    QAction* add = MakeAction(VideoPopupMenu, "AddVideoFiles1", QStringLiteral("Add Video Files ..."), QString(),
                              VideoImageList::kAddImage);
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
    VideoPopupMenu->addSeparator()->setObjectName(QStringLiteral("N4"));
    VideoPopupMenu->addAction(StartEncoding1);
    VideoPopupMenu->addAction(Pause1);
    VideoPopupMenu->addAction(Stop1);
    VideoPopupMenu->addSeparator()->setObjectName(QStringLiteral("N9"));
    VideoPopupMenu->addAction(Delete2);
    VideoPopupMenu->addSeparator()->setObjectName(QStringLiteral("N11"));
    VideoPopupMenu->addAction(select_all2);
    VideoPopupMenu->addAction(unselect_all2);

    connect(add, &QAction::triggered, this, [this] { NewBtnClick(); });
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
}

void TKIVOVideoForm::BuildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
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
    // The help file and its command come with the menus' commands.
    HelpBtn->setEnabled(false);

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
}

QWidget* TKIVOVideoForm::BuildMiddle()
{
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
    VideoListView->header()->setStretchLastSection(false);
    // Columns move only when a run shows "Status" in the fourth place.
    VideoListView->header()->setSectionsMovable(false);
    VideoListView->setRootIsDecorated(false);
    VideoListView->setItemsExpandable(false);
    VideoListView->setUniformRowHeights(true);
    VideoListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VideoListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    VideoListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VideoListView->setIconSize(QSize(16, 16));
    QFont list_font(QStringLiteral("Arial"));
    list_font.setPixelSize(14);
    VideoListView->setFont(list_font);
    // The selection stays visible when the list loses focus.
    QPalette pal = VideoListView->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    VideoListView->setPalette(pal);
    VideoListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VideoListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { VideoPopupMenu->popup(VideoListView->viewport()->mapToGlobal(at)); });
    status_delegate_ = new StatusCellDelegate(VideoListView, &GaugeSkinName);
    VideoListView->setItemDelegateForColumn(kStatusColumn, status_delegate_);

    VideoInfoRichEdit = new QTextEdit(middle);
    VideoInfoRichEdit->setObjectName(QStringLiteral("VideoInfoRichEdit"));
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
    middle->setSizes({kClientWidth - kSummaryWidth, kSummaryWidth});
    return middle;
}

QWidget* TKIVOVideoForm::BuildBottom()
{
    auto* bottom = new QSplitter(Qt::Horizontal);
    bottom->setObjectName(QStringLiteral("bsSkinSplitter1"));
    bottom->setChildrenCollapsible(false);

    // Preview area: the player's picture above its control panel.
    auto* preview = new QWidget(bottom);
    preview->setObjectName(QStringLiteral("PreviewArea"));
    preview->setFixedWidth(kPreviewWidth);
    auto* preview_layout = new QVBoxLayout(preview);
    preview_layout->setContentsMargins(0, 0, 0, 0);
    preview_layout->setSpacing(0);
    Panel1 = new QWidget(preview);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    QPalette black = Panel1->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel1->setPalette(black);
    ControlPanel = new QFrame(preview);
    ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
    ControlPanel->setFrameShape(QFrame::StyledPanel);
    ControlPanel->setFixedHeight(kControlPanelHeight);
    auto* slider = new QSlider(Qt::Horizontal, ControlPanel);
    slider->setObjectName(QStringLiteral("VideoSlider"));
    slider->setGeometry(6, 1, 265, 34);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setEnabled(false);
    MakePreviewButton(ControlPanel, "PlayBtn", QStringLiteral("Play"), 23, 40);
    MakePreviewButton(ControlPanel, "PauseBtn", QStringLiteral("Pause"), 107, 40);
    MakePreviewButton(ControlPanel, "StopBtn", QStringLiteral("Stop"), 191, 40);
    MakePreviewButton(ControlPanel, "PrevBtn", QStringLiteral("Forward"), 23, 72);
    MakePreviewButton(ControlPanel, "NextBtn", QStringLiteral("Backward"), 107, 72);
    auto* time = new QLabel(QStringLiteral("00:00:00/00:00:00"), ControlPanel);
    time->setObjectName(QStringLiteral("VideoTimeLabel"));
    time->setGeometry(182, 77, 89, 13);
    QFont small = time->font();
    small.setPixelSize(9);
    time->setFont(small);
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
    option_host_ = MakeFormOptionHost(this);
    option_editor_ = std::make_unique<OptionEditor>(*option_host_, OutputPageControl, OutputProfileComboBox, this);
    options_layout->addWidget(OutputPageControl, 1);

    bottom->addWidget(preview);
    bottom->addWidget(options);
    bottom->setStretchFactor(0, 0);
    bottom->setStretchFactor(1, 1);
    bottom->handle(1)->setEnabled(false);
    bottom->setHandleWidth(4);
    bottom->setMinimumHeight(300);
    return bottom;
}

void TKIVOVideoForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    TotalStatusPanel = new QLabel(bar);
    TotalStatusPanel->setObjectName(QStringLiteral("TotalStatusPanel"));
    MainGauge = new TbsSkinGauge(bar);
    MainGauge->setObjectName(QStringLiteral("MainGauge"));
    MainGauge->SetSkinDataName(QStringLiteral("statusgauge"));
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
    CapacityText->setEnabled(false);
    bar->addWidget(TotalStatusPanel, 1);
    bar->addPermanentWidget(MainGauge);
    bar->addPermanentWidget(CapacityText);
}

void TKIVOVideoForm::FormCreate()
{
    setWindowTitle(QStringLiteral("KIVO iPod Video Converter"));
    VideoListViewSelectItem();

    connect(VideoListView, &QTreeWidget::itemSelectionChanged, this, [this] { VideoListViewSelectItem(); });
    // Files dropped on the list are added as sources.
    VideoListView->viewport()->installEventFilter(this);
    VideoListView->viewport()->setAcceptDrops(true);
    VideoListView->setDragDropMode(QAbstractItemView::DropOnly);

    open_video_filters_ = DialogNameFilters(QString::fromLatin1(kOpenVideoDialogFilter));
    LoadSettingsAndProfiles();
    UpdateConvertButtons();
}

void TKIVOVideoForm::FormDestroy()
{
    if (destroyed_) return;
    destroyed_ = true;
    ReleaseProfileChoice();
    if (VideoListView) {
        VideoListView->viewport()->setAcceptDrops(false);
        VideoListView->viewport()->removeEventFilter(this);
    }
}

bool TKIVOVideoForm::event(QEvent* event)
{
    // Hints of buttons and menu entries go to the status line.
    if (event->type() == QEvent::StatusTip) {
        ShowApplicationHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TKIVOVideoForm::eventFilter(QObject* watched, QEvent* event)
{
    if (VideoListView && watched == VideoListView->viewport()) return ListViewWndProc(event);
    return QMainWindow::eventFilter(watched, event);
}

void TKIVOVideoForm::ShowApplicationHint(const QString& hint)
{
    // A hint "short|long" shows its long part.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    TotalStatusPanel->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
}
