#include "mainwindow/dialogs/video_log_form.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "engine/shared/codec_log.h"

namespace {

constexpr int kClientWidth = 471;
constexpr int kClientHeight = 371;
constexpr int kRefreshMs = 500;

// One memo line per entry: the entry's own line end is dropped; a line break
// inside it stays and starts another memo line.
QString EntriesText(const std::vector<std::string>& lines, size_t first)
{
    QString text;
    for (size_t i = first; i < lines.size(); ++i) {
        std::string_view entry = lines[i];
        if (!entry.empty() && entry.back() == '\n') entry.remove_suffix(1);
        if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if (i > first) text += QLatin1Char('\n');
        text += QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
    }
    return text;
}

}  // namespace

TKIVOVideoLogForm::TKIVOVideoLogForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("KIVOVideoLogForm"));
    setWindowTitle(QStringLiteral("Codec Logs"));
    resize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    VideoCodecMemo = new QPlainTextEdit(this);
    VideoCodecMemo->setObjectName(QStringLiteral("VideoCodecMemo"));
    VideoCodecMemo->setAccessibleName(QStringLiteral("Codec Logs"));
    VideoCodecMemo->setReadOnly(true);
    VideoCodecMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    VideoCodecMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    VideoCodecMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    VideoCodecMemo->setFont(font);
    QPalette pal = VideoCodecMemo->palette();
    pal.setColor(QPalette::Text, Qt::black);
    VideoCodecMemo->setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(VideoCodecMemo);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kRefreshMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();

    FormCreate();
}

void TKIVOVideoLogForm::FormCreate()
{
    // The window opens with the whole list.
    Timer1Timer();
}

void TKIVOVideoLogForm::Timer1Timer()
{
    // The lock is held for the whole copy: a capture that completes a line
    // meanwhile waits until the memo is updated.
    CodecLogLines().Read([this](const std::vector<std::string>& lines, unsigned long long clears) {
        const size_t n = lines.size();
        const bool restart = clears != clears_seen_ || n < copied_;
        if (!restart && n == copied_) return;

        VideoCodecMemo->setUpdatesEnabled(false);
        if (restart || copied_ == 0) {
            VideoCodecMemo->setPlainText(EntriesText(lines, 0));
        } else {
            VideoCodecMemo->appendPlainText(EntriesText(lines, copied_));
        }
        copied_ = n;
        clears_seen_ = clears;
        // The caret at the start of the last line, which is brought into view.
        VideoCodecMemo->setTextCursor(QTextCursor(VideoCodecMemo->document()->lastBlock()));
        VideoCodecMemo->ensureCursorVisible();
        VideoCodecMemo->horizontalScrollBar()->setValue(0);
        VideoCodecMemo->setUpdatesEnabled(true);
    });
}
