// TKIVOVideoForm: the main window. Owns the job list (one ConvertJob per row,
// the row's data), the toolbar, menus, option pages and status bar, and the
// running conversion thread. Everything here runs on the UI thread; the
// conversion thread reaches the list, MainGauge and TotalStatusPanel only
// through synchronised calls.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "engine/conversion_steps.h"
#include "engine/converter_host.h"
#include "engine/message_presenter.h"
#include "engine/shared/buffer_ptr.h"
#include "engine/source/file_identity.h"
#include "mainwindow/skins/skin_data.h"
#include "platform/qt_ui_dispatcher.h"

struct ConvertJob;
class OptionEditor;
class OptionHost;
class ProfileChoiceHost;
class SettingsStore;
class Shell;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QSplitter;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TbsSkinComboBox;
class TbsSkinGauge;
class StatusCellDelegate;
class TVideoConverterThread;
class TKIVOVideoLogForm;

class TKIVOVideoForm : public QMainWindow, public ConverterHost {
    Q_OBJECT
public:
    explicit TKIVOVideoForm(QWidget* owner = nullptr);
    ~TKIVOVideoForm() override;

    // The job shown in the option pages; nullptr when none.
    ConvertJob* GetCurrentJob() const { return CurrentJob; }
    // Rewrites the job's row texts; nothing when the job has no row.
    void UpdateJobRow(ConvertJob* job);
    // Shows the job in the profile box and every option page, then makes it
    // the current job (none meanwhile); a null job does nothing. A field of
    // the shown job that is being typed into keeps its text, which its exit
    // stores (options/option_editor.cpp).
    void LoadJobIntoControls(ConvertJob* job);
    // The option pages.
    OptionEditor* Options() const { return option_editor_.get(); }

    // Where message boxes go (the window's own boxes by default).
    void SetMessagePresenter(MessagePresenter* presenter);
    MessagePresenter* Messages() const { return presenter_; }
    // Runs calls from other threads on this window's thread.
    UiDispatcher* Dispatcher() { return &dispatcher_; }

    // --- commands (toolbar buttons and their menu entries)
    void NewBtnClick();
    void DeleteBtnClick();
    void SelectAll1Click();
    void UnselectAll1Click();
    void ConvertBtnClick();
    void PauseConvertingBtnClick();
    void ConvertStopBtnClick();
    void UpdateConvertButtons();

    // --- the preview controls (preview_controls.cpp); the "Action" menu's
    // "Play Video", "Pause" and "Stop" entries run the same handlers.
    void PlayBtnClick();
    void PauseBtnClick();
    void StopBtnClick();
    void NextBtnClick();
    void PrevBtnClick();
    void VideoSliderChange();
    void VideoRefreshTimerTimer();
    void UpdatePreviewButtons();

    // The running conversion; nullptr when none.
    TVideoConverterThread* ConverterThread() const { return converter_thread_.get(); }
    // What each conversion run does on its worker (tests replace it).
    void SetConversionSteps(ConversionSteps steps) { conversion_steps_ = std::move(steps); }

    // Adds one source as a checked row at the end; false when it gives no row
    // (a message has been shown).
    bool AddSourceFile(const QString& path);
    // Adds each local file of a drop, in order.
    void AddDroppedFiles(const QStringList& paths);
    // Adds the files in order (the open dialog's, a drop's). When the limit
    // of open files is reached, one message says how many were not added and
    // the rest are not tried.
    void AddSourceFiles(const QStringList& paths);

    // --- the job list by row position
    int JobRowCount() const;
    QTreeWidgetItem* JobRow(int index) const;
    ConvertJob* JobOfRow(const QTreeWidgetItem* row) const;
    bool JobRowChecked(int index) const;
    int RowImage(const QTreeWidgetItem* row) const;
    void SetJobRowImage(QTreeWidgetItem* row, int image);

    // --- ConverterHost: the list, MainGauge and TotalStatusPanel as the
    // conversion thread reaches them (UI thread, inside synchronised calls).
    // Row numbers are the run's own: rows deleted above the run's place keep
    // their numbers, so the run neither skips nor repeats a row.
    int RowCount() const override;
    bool RowChecked(int row) const override;
    ConvertJob* RowJob(int row) const override;
    void SetRowImage(void* row, int image) override;
    void RedrawRow(void* row) override;
    void SourceDescribedAgain(ConvertJob* job) override;
    void SetGaugeMaxValue(int value) override;
    void SetGaugeMinValue(int value) override;
    void SetGaugeValue(int value) override;
    void SetGaugeShowPercent(bool on) override;
    void SetGaugeShowProgressText(bool on) override;
    void SetGaugeProgressText(const char* text) override;
    void SetStatusFontColor(int color) override;
    void SetStatusCaption(const char* text) override;
    int ColorToRGB(int color) const override;
    // The shown job's field that holds the focus stores what it holds (its
    // exit runs, the focus stays); nothing for a job not shown.
    void StorePendingEdits(ConvertJob* job) override;

    // --- output names (job_list.cpp). Names count as one when they lead to
    // one file (links, other spellings).
    // What job's output may not lead to: every source of the list (job's own
    // too) and the other rows' outputs.
    FileSet TakenOutputFiles(const ConvertJob* job) const;
    // Gives job a free output name when its name is taken: " (2)", " (3)" ...
    // before the extension.
    void KeepOutputNameFree(ConvertJob* job);
    // Whether the row in the conversion's hands writes name.
    bool ConvertingRowWrites(const char* name) const;
    // Gives the rows (but the converting one) whose output leads to a source
    // of job a free name, in their rows and the "Output Video File" field.
    void KeepOutputsOffSourcesOf(const ConvertJob* job);
    // What decides the output file (the profile list, the "Output Video
    // File" field, the "Output File Format" and "Target" boxes) is disabled
    // while the shown job converts: the run writes what its start named.
    // When the lock comes or goes, only those controls show the job again.
    void UpdateOutputChoiceStates();

    // The open dialog's Qt name filters, in the offered order.
    QStringList OpenVideoDialogFilters() const { return open_video_filters_; }

    // --- controls other units of the window reach by name
    QTreeWidget* VideoListView = nullptr;
    QTextEdit* VideoInfoRichEdit = nullptr;
    QLabel* TotalStatusPanel = nullptr;
    TbsSkinGauge* MainGauge = nullptr;
    QLabel* CapacityText = nullptr;
    TbsSkinComboBox* OutputProfileComboBox = nullptr;
    QTabWidget* OutputPageControl = nullptr;
    QWidget* Panel1 = nullptr;
    QFrame* ControlPanel = nullptr;
    QToolButton* NewBtn = nullptr;
    QToolButton* DeleteBtn = nullptr;
    QToolButton* ConvertStopBtn = nullptr;
    QToolButton* PauseConvertingBtn = nullptr;
    QToolButton* ConvertBtn = nullptr;
    QToolButton* HelpBtn = nullptr;
    QMenu* VideoPopupMenu = nullptr;
    QAction* StartConverting1 = nullptr;
    QAction* PauseConverting1 = nullptr;
    QAction* StopConverting1 = nullptr;
    QAction* StartEncoding1 = nullptr;
    QAction* Pause1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Delete2 = nullptr;
    // The preview's controls (Panel1 is the player's host panel).
    QPushButton* PlayBtn = nullptr;
    QPushButton* PauseBtn = nullptr;
    QPushButton* StopBtn = nullptr;
    QPushButton* PrevBtn = nullptr;  // captioned "Backward": jumps 15 s back
    QPushButton* NextBtn = nullptr;  // captioned "Forward": jumps 15 s ahead
    QSlider* VideoSlider = nullptr;
    QLabel* VideoTimeLabel = nullptr;
    QTimer* VideoRefreshTimer = nullptr;

    // The skin element the row gauges draw with.
    QString GaugeSkinName = QStringLiteral("gauge");

    // --- skins, settings and output profiles (form_settings.cpp)
    // The skin data store every window draws with.
    SkinData bsSkinData1;
    // The default output folder, at most 1023 characters.
    static constexpr int kOutputFolderSize = 1024;
    _bufferPtr<char> DefaultOutputFolder{kOutputFolderSize};
    // The per-user settings store ("SkinName", "outputing_path").
    SettingsStore* Settings() const { return settings_.get(); }
    void Skin1Click();                  // "Change Skin ..."
    void Chooseoutputfilename1Click();  // "Choose default output directory"
    void OutputProfileComboBoxChange();

    // --- menus, help and folder commands (menu_commands.cpp) and the stream
    // choice of the context menu (stream_popup.cpp)
    void Help2Click();              // "Help"; HelpBtn
    void Home1Click();              // "Home"
    void Support1Click();           // "Support"
    void GotoFolderBtnClick();      // "Go to folder" of the "Generial" page
    void PSPVideoTransfer1Click();  // "PSP Video Transfer"
    void About1Click();             // "About"
    void ViewCodecLogs1Click();     // "View Codec Logs ..."
    void Exit1Click();              // "Exit"
    // SIGTERM, SIGHUP or SIGINT: open dialogs are cancelled, then the window
    // closes as "Exit" does.
    void ExitOnSignal();
    void VideoPopupMenuPopup();     // before the context menu opens
    void StreamMenuItemClick(QObject* sender);
    // Where folders, addresses and the help file are opened (the desktop by
    // default; tests record).
    void SetShell(Shell* shell);
    Shell* DesktopShell() const { return shell_; }
    // The "Home" page and the "Support" mail address; an entry whose address
    // is empty is hidden. Set from the build settings at start.
    void SetHomeAndSupport(const QString& home_page, const QString& support_address);
    // The help file: "kivovideoconverter.html" beside the executable.
    static QString HelpFilePath();
    QMenu* ChooseVideoStream1 = nullptr;
    QMenu* ChooseAudioStream1 = nullptr;
    QAction* PlayVideo1 = nullptr;
    QAction* PauseVideo1 = nullptr;
    QAction* StopVideo1 = nullptr;
    QAction* ViewCodecLogs1 = nullptr;
    QAction* PSPVideoTransfer1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* Support1 = nullptr;
    QAction* Home1 = nullptr;
    QAction* About1 = nullptr;
    // --- the codec log window (menu_commands.cpp): created on the first
    // call, shown without being modal, hidden when closed, deleted with this
    // window; nullptr until then and again once it is gone.
    QPointer<TKIVOVideoLogForm> CodecLogForm;
    void ShowCodecLogForm();

protected:
    // The file dialog; tests replace it. Returns the chosen files in the
    // dialog's order, or nothing when it was cancelled.
    virtual QStringList RunOpenVideoDialog();

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void BuildToolBar();
    QWidget* BuildMiddle();
    QWidget* BuildBottom();
    void BuildStatusBar();
    // The size the window opens at in the current skin: every control at
    // least at its minimum, the job list showing kDefaultVisibleRows whole
    // rows, at most the screen's available area.
    QSize DefaultSize();
    // Height of one row of the job list in its font and the current skin.
    int JobRowHeight() const;
    // Gives the window its default size, unless the user has sized it.
    void ApplyDefaultSize();
    // Menu entries that copy a button's enabled state, help and home entries.
    void SetUpMenuCommands();
    void ClickPreviewButton(const char* name);
    // Whether job is the data of a row of the list.
    bool HasJob(const ConvertJob* job) const;

    void FormCreate();
    void FormDestroy();
    // Connects the preview controls and starts the player; the second shuts
    // SDL down while the panel's window still exists.
    void SetUpPreview();
    void ShutDownPreview();
    // After a jump or seek: a paused preview plays 100 ms and pauses again.
    void PreviewPauseStep();
    // The settings store and the start-up skin, before any control exists.
    void LoadStartSkin();
    // Start-up of the output folder and profile lists; undone by the second.
    void LoadSettingsAndProfiles();
    void ReleaseProfileChoice();
    // Gives a job just added the selected profile and the output name it
    // makes (AddSourceFile numbers it once its row is in the list).
    void ApplyNewJobProfile(ConvertJob* job);

    void VideoListViewSelectItem();
    // Whether the running conversion uses job (deleting it is refused).
    bool JobInUseByConversion(const ConvertJob* job) const;
    // Keeps the running conversion on its place when row index is removed.
    void RowRemoved(int index);
    bool ListViewWndProc(QEvent* event);
    void ShowApplicationHint(const QString& hint);
    void ConverterThreadDone();
    // The row of the running conversion's current job, -1 when none.
    int ConversionRow() const;

    ConvertJob* CurrentJob = nullptr;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<ProfileChoiceHost> profile_host_;
    std::unique_ptr<OptionHost> option_host_;
    std::unique_ptr<OptionEditor> option_editor_;
    MessagePresenter* presenter_ = nullptr;
    std::unique_ptr<MessagePresenter> own_presenter_;
    QStringList open_video_filters_;
    StatusCellDelegate* status_delegate_ = nullptr;
    bool destroyed_ = false;
    Shell* shell_ = nullptr;
    std::unique_ptr<Shell> own_shell_;
    QString home_page_, support_address_;
    QAction* N6 = nullptr;  // the separator above "Support" and "Home"

    // Declared before the thread: the dispatcher must outlive it.
    QtUiDispatcher dispatcher_;
    ConversionSteps conversion_steps_;
    std::unique_ptr<TVideoConverterThread> converter_thread_;
    // Rows deleted above the run's place since the run started (UI thread).
    int run_row_shift_ = 0;
    // After the run's finished job was deleted (until its next pick): the
    // list place of the row after it, else -1.
    int deleted_run_place_ = -1;
    // Closing was asked while a run went on: close once it has ended.
    bool close_after_run_ = false;
    // The size last given by ApplyDefaultSize; another size is the user's.
    QSize default_size_;
};

// The main window; set when its construction starts, cleared when it is gone.
extern TKIVOVideoForm* KIVOVideoForm;
