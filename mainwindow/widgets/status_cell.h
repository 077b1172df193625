// The "Status" cell of the job list: nothing while a job waits, a gauge of
// its progress while it converts, "Success" or "Fail" once it has finished.
// StatusCellDelegate paints it; MakeStatusCell says what to paint. UI thread.
#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeWidgetItem>
#include <string>

struct ConvertJob;
class QWidget;

struct StatusCell {
    enum Kind { kDefault, kResultText, kGauge } kind = kDefault;
    // kResultText
    QString text;
    QColor color;
    // kGauge
    int min_value = 0, max_value = 100, value = 0;
    bool show_percent = false, show_progress_text = false;
    QString progress_text;
};

// "HH:MM:SS" of whole seconds: the gauge's text when the source's length is
// unknown.
std::string FormatElapsedSeconds(int seconds);

// What the Status cell of job shows (job may be null: default drawing).
StatusCell MakeStatusCell(const ConvertJob* job);

class StatusCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // gauge_skin: the skin element the cell gauge draws with; read at each paint.
    StatusCellDelegate(QObject* parent, const QString* gauge_skin);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QString* gauge_skin_;
};

// The job a row's data holds (nullptr for a row without one).
ConvertJob* JobOfIndex(const QModelIndex& index);

// A row of the job list. Its Status cell's text is the outcome the cell
// shows ("Success", "Fail"; empty otherwise), so accessibility tools read it;
// the delegate paints the cell as before.
class JobListItem : public QTreeWidgetItem {
public:
    JobListItem() = default;
    QVariant data(int column, int role) const override;
    // Tells the views the Status cell's text may have changed.
    void StatusChanged() { emitDataChanged(); }
};
