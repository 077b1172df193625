// The preview controls of the main window: Play, Pause, Stop, the two
// 15-second jumps, the position slider, the time label and its refresh timer,
// and the routine that enables them and the delete commands. They reach the
// player only through its control interface. UI thread only.
#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/job/job.h"
#include "engine/shared/buffer_ptr.h"
#include "engine/source/source.h"
#include "mainwindow/kivo_video_form.h"
#include "mainwindow/preview_button_states.h"
#include "mainwindow/widgets/preview_panel.h"
#include "player/player.h"

namespace {

constexpr char kPreviewNotice[] = "This is only for previewing the source video file.";
constexpr char kWarningCaption[] = "Warning";

// Set once the notice has been shown; never cleared.
uint8_t g_preview_notice_shown = 0;

// The file name of the job's opened source, as the source layer opened it
// (from its description: a run may be reading the source).
const char* SourceFileName(const ConvertJob* job)
{
    if (job->input_file_count == 0 || !job->input_files[0] || !job->input_files[0]->ic) return nullptr;
    const std::string& name = job->input_files[0]->description.name;
    return name.empty() ? nullptr : name.c_str();
}

// The player's reports arrive on its reading thread: show them on ours later.
void PostPlayerMessage(void* context, const char* caption, const char* text)
{
    auto* form = static_cast<TKIVOVideoForm*>(context);
    const std::string c(caption);
    const std::string t(text);
    form->Dispatcher()->Post([form, c, t] { form->Messages()->ShowMessage(c.c_str(), t.c_str()); });
}

}  // namespace

uint8_t PreviewNoticeShown() { return g_preview_notice_shown; }
void ResetPreviewNoticeForTests() { g_preview_notice_shown = 0; }

void TKIVOVideoForm::SetUpPreview()
{
    connect(PlayBtn, &QPushButton::clicked, this, [this] { PlayBtnClick(); });
    connect(PauseBtn, &QPushButton::clicked, this, [this] { PauseBtnClick(); });
    connect(StopBtn, &QPushButton::clicked, this, [this] { StopBtnClick(); });
    connect(PrevBtn, &QPushButton::clicked, this, [this] { PrevBtnClick(); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { NextBtnClick(); });
    connect(VideoSlider, &QSlider::valueChanged, this, &TKIVOVideoForm::VideoSliderChange);
    VideoRefreshTimer = new QTimer(this);
    VideoRefreshTimer->setObjectName(QStringLiteral("VideoRefreshTimer"));
    VideoRefreshTimer->setInterval(200);
    connect(VideoRefreshTimer, &QTimer::timeout, this, [this] { VideoRefreshTimerTimer(); });

    player_set_message_handler(PostPlayerMessage, this);
    auto* panel = static_cast<PreviewPanel*>(Panel1);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // SDL takes the panel's X11 window once it is mapped.
        panel->on_first_expose = [panel] {
            player_set_window(static_cast<uintptr_t>(panel->winId()), panel->width(), panel->height());
            player_init();
        };
    } else {
        // No X11 window to share: SDL draws into a surface of its own.
        player_set_window(0, Panel1->width(), Panel1->height());
        player_init();
    }
}

void TKIVOVideoForm::ShutDownPreview()
{
    // SDL lets go of the panel's window before the window goes.
    player_set_message_handler(nullptr, nullptr);
    player_shutdown();
}

void TKIVOVideoForm::PlayBtnClick()
{
    ConvertJob* job = GetCurrentJob();
    if (!job) return;
    if (player_is_open()) {
        if (player_is_paused()) player_toggle_pause();
        UpdatePreviewButtons();
        return;
    }
    if (g_preview_notice_shown == 0) {
        presenter_->ShowMessage(kWarningCaption, kPreviewNotice);
        g_preview_notice_shown = 1;
    }
    const char* name = SourceFileName(job);
    if (!name) return;
    player_open(name, job->video_stream_choice, job->audio_stream_choice);
    UpdatePreviewButtons();
}

void TKIVOVideoForm::PauseBtnClick()
{
    if (!player_is_open()) return;
    player_toggle_pause();
    UpdatePreviewButtons();
}

void TKIVOVideoForm::StopBtnClick()
{
    if (!player_is_open()) return;
    player_stop();
    UpdatePreviewButtons();
}

void TKIVOVideoForm::PreviewPauseStep()
{
    // A paused preview plays for about 100 ms at its new place and is
    // paused again.
    if (!player_is_paused()) return;
    player_toggle_pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    player_toggle_pause();
}

void TKIVOVideoForm::NextBtnClick()
{
    if (!player_is_open()) return;
    player_forward();
    PreviewPauseStep();
    UpdatePreviewButtons();
}

void TKIVOVideoForm::PrevBtnClick()
{
    if (!player_is_open()) return;
    player_backward();
    PreviewPauseStep();
    UpdatePreviewButtons();
}

void TKIVOVideoForm::VideoSliderChange()
{
    if (!player_is_open()) return;
    if (player_position_seconds() == VideoSlider->value()) return;
    player_seek_seconds(VideoSlider->value());
    PreviewPauseStep();
    UpdatePreviewButtons();
}

QString FormatPreviewTime(int position, int duration)
{
    _bufferPtr<char> text(1024);
    std::snprintf(text.Data, static_cast<size_t>(text.Size), "%02d:%02d:%02d/%02d:%02d:%02d", position / 3600,
                  position % 3600 / 60, position % 60, duration / 3600, duration % 3600 / 60, duration % 60);
    return QString::fromLatin1(text.Data);
}

void TKIVOVideoForm::VideoRefreshTimerTimer()
{
    if (!player_is_open()) {
        // The preview closed by itself.
        UpdatePreviewButtons();
        return;
    }
    {
        // The updates below start no seek.
        const QSignalBlocker detached(VideoSlider);
        VideoSlider->setMaximum(player_duration_seconds());
        VideoSlider->setMinimum(0);
        VideoSlider->setValue(player_position_seconds());
    }
    VideoTimeLabel->setText(FormatPreviewTime(VideoSlider->value(), VideoSlider->maximum()));
}

void TKIVOVideoForm::UpdatePreviewButtons()
{
    const bool has_thread = ConverterThread() != nullptr;
    const bool open = player_is_open() != 0;
    const PreviewButtonStates states =
        ComputePreviewButtonStates(open, open && player_is_paused(), has_thread, GetCurrentJob() != nullptr,
                                   GetCurrentJob() && GetCurrentJob()->state == kJobConverting);
    PlayBtn->setEnabled(states.play);
    for (QWidget* w : {static_cast<QWidget*>(PauseBtn), static_cast<QWidget*>(StopBtn),
                       static_cast<QWidget*>(PrevBtn), static_cast<QWidget*>(NextBtn),
                       static_cast<QWidget*>(VideoSlider)})
        w->setEnabled(states.controls);
    if (states.timer) {
        if (!VideoRefreshTimer->isActive()) VideoRefreshTimer->start();
    } else {
        VideoRefreshTimer->stop();
    }
    DeleteBtn->setEnabled(states.remove);
    if (PlayVideo1) PlayVideo1->setEnabled(states.play);
    if (PauseVideo1) PauseVideo1->setEnabled(states.controls);
    if (StopVideo1) StopVideo1->setEnabled(states.controls);
    if (Delete1) Delete1->setEnabled(states.remove);
    if (Delete2) Delete2->setEnabled(states.remove);
}

PreviewButtonStates ComputePreviewButtonStates(bool preview_open, bool paused, bool conversion_running,
                                               bool has_current_job, bool current_job_converting)
{
    PreviewButtonStates s{};
    if (preview_open && !conversion_running) {
        s.play = paused;
        s.controls = true;
        s.timer = true;
    } else {
        s.play = !conversion_running && has_current_job;
    }
    s.remove = has_current_job && !current_job_converting;
    return s;
}
