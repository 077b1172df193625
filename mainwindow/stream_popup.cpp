// The stream-choice sub-menus of the job list's context menu: rebuilt each
// time the menu opens from the current job's source, one radio entry per
// video or audio stream; choosing one stores the job's stream choice (used by
// the next conversion and preview) and takes that stream's picture or sound
// properties into the job. UI thread.
#include <QActionGroup>
#include <QMenu>
#include <QTreeWidget>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "mainwindow/kivo_menu_item.h"
#include "mainwindow/kivo_video_form.h"

namespace {

void ClearStreamMenu(QMenu* menu)
{
    menu->setEnabled(false);
    menu->menuAction()->setEnabled(false);
    // The entries belong to the menu: clearing deletes them.
    menu->clear();
    for (QActionGroup* group : menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) delete group;
}

void EnableStreamMenu(QMenu* menu)
{
    menu->setEnabled(true);
    menu->menuAction()->setEnabled(true);
}

// Captions are menu texts, where "&" marks a mnemonic: codec names and tags
// come from the file and are shown as they are.
QString MenuCaption(const QString& text)
{
    QString caption = text;
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

}  // namespace

bool TKIVOVideoForm::HasJob(const ConvertJob* job) const
{
    for (int i = 0; i < JobRowCount(); ++i)
        if (JobOfRow(JobRow(i)) == job) return true;
    return false;
}

void TKIVOVideoForm::VideoPopupMenuPopup()
{
    ConvertJob* job = GetCurrentJob();
    ClearStreamMenu(ChooseVideoStream1);
    ClearStreamMenu(ChooseAudioStream1);
    int cv = 0, ca = 0;
    if (!job || job->input_file_count < 1 || !job->input_files[0] || !job->input_files[0]->ic) return;
    if (job->state == kJobConverting) return;

    // The streams as the source was opened (a run may be reading it).
    const SourceDescription& d = job->input_files[0]->description;
    auto* video_group = new QActionGroup(ChooseVideoStream1);
    auto* audio_group = new QActionGroup(ChooseAudioStream1);
    for (size_t i = 0; i < d.streams.size(); ++i) {
        const SourceStreamDescription& st = d.streams[i];
        // Cover art is no video stream of the job (the source opener skips
        // it too): choosing it would turn a sound file into a still picture.
        const bool video = st.type == AVMEDIA_TYPE_VIDEO && !st.attached_picture;
        if (!video && st.type != AVMEDIA_TYPE_AUDIO) continue;

        QMenu* menu = video ? ChooseVideoStream1 : ChooseAudioStream1;
        int& choice = video ? job->video_stream_choice : job->audio_stream_choice;
        int& count = video ? cv : ca;
        EnableStreamMenu(menu);

        const bool known = st.codec_known;
        const char* kind = video ? "Video" : "Audio";
        const QString caption =
            (d.shows_ids ? QString::asprintf("%s #%d[0x%x]: ", kind, count, static_cast<unsigned>(st.id))
                         : QString::asprintf("%s #%d: ", kind, count)) +
            QString::fromLocal8Bit(st.codec_name.c_str());
        auto* entry = new TKIVOMenuItem(menu);
        entry->setText(MenuCaption(caption));
        entry->setStatusTip(caption);
        entry->setCheckable(true);
        entry->setChecked(false);
        (video ? video_group : audio_group)->addAction(entry);
        const int stream = static_cast<int>(i) + 1;
        if (choice != 0 || !known) {
            if (stream == choice) entry->setChecked(true);
        } else {
            // No choice yet: the first stream of a known codec becomes it.
            choice = stream;
            entry->setChecked(true);
        }
        entry->Job = job;
        entry->StreamIndex = static_cast<int>(i);
        connect(entry, &QAction::triggered, this, [this, entry] { StreamMenuItemClick(entry); });
        menu->addAction(entry);
        ++count;
    }
}

void TKIVOVideoForm::StreamMenuItemClick(QObject* sender)
{
    auto* entry = qobject_cast<TKIVOMenuItem*>(sender);
    if (!entry) return;
    ConvertJob* job = entry->Job;
    // An entry outlives its menu's showing: the job may be gone since.
    if (!job || !HasJob(job)) return;
    // A run converts the streams it started with.
    if (job->state == kJobConverting) return;
    // The job takes the stream's own picture shape or sound, as opening the
    // source gave it the first stream's; the row and the pages show them.
    if (!ChooseSourceStream(job, entry->StreamIndex)) return;
    UpdateJobRow(job);
    if (job == GetCurrentJob()) LoadJobIntoControls(job);
}
