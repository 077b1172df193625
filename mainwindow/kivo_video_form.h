// TKIVOVideoForm: the main window. Owns the job list (one ConvertJob per row,
// the row's data), the toolbar, menus, option pages and status bar, and the
// running conversion thread. Everything here runs on the UI thread; the
// conversion thread reaches the list, MainGauge and TotalStatusPanel only
// through synchronised calls.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "engine/message_presenter.h"

struct ConvertJob;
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
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TbsSkinComboBox;
class TbsSkinGauge;
class StatusCellDelegate;

class TKIVOVideoForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TKIVOVideoForm(QWidget* owner = nullptr);
    ~TKIVOVideoForm() override;

    // The job shown in the option pages; nullptr when none.
    ConvertJob* GetCurrentJob() const { return CurrentJob; }
    // Rewrites the job's row texts; nothing when the job has no row.
    void UpdateJobRow(ConvertJob* job);

    // Where message boxes go (the window's own boxes by default).
    void SetMessagePresenter(MessagePresenter* presenter);
    MessagePresenter* Messages() const { return presenter_; }

    // --- commands (toolbar buttons and their menu entries)
    void NewBtnClick();
    void DeleteBtnClick();
    void SelectAll1Click();
    void UnselectAll1Click();

    // Adds one source as a checked row at the end; false when it gives no row
    // (a message has been shown).
    bool AddSourceFile(const QString& path);
    // Adds each local file of a drop, in order.
    void AddDroppedFiles(const QStringList& paths);

    // --- the job list as the conversion reads it
    int JobRowCount() const;
    QTreeWidgetItem* JobRow(int index) const;
    ConvertJob* JobOfRow(const QTreeWidgetItem* row) const;
    bool RowChecked(int index) const;
    int RowImage(const QTreeWidgetItem* row) const;
    void SetRowImage(QTreeWidgetItem* row, int image);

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

    // The skin element the row gauges draw with.
    QString GaugeSkinName = QStringLiteral("gauge");

protected:
    // The file dialog; tests replace it. Returns the chosen files in the
    // dialog's order, or nothing when it was cancelled.
    virtual QStringList RunOpenVideoDialog();

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void BuildMenus();
    void BuildToolBar();
    QWidget* BuildMiddle();
    QWidget* BuildBottom();
    void BuildStatusBar();

    void FormCreate();
    void FormDestroy();

    void VideoListViewSelectItem();
    // Whether the running conversion uses job (deleting it is refused).
    bool JobInUseByConversion(const ConvertJob* job) const;
    // Keeps the running conversion on its place when row index is removed.
    void RowRemoved(int index);
    bool ListViewWndProc(QEvent* event);
    void ShowApplicationHint(const QString& hint);

    ConvertJob* CurrentJob = nullptr;
    MessagePresenter* presenter_ = nullptr;
    std::unique_ptr<MessagePresenter> own_presenter_;
    QStringList open_video_filters_;
    StatusCellDelegate* status_delegate_ = nullptr;
    bool destroyed_ = false;
};

// The main window; set when its construction starts, cleared when it is gone.
extern TKIVOVideoForm* KIVOVideoForm;
