/*
 * Builds the Video tab from one declaration table and shows and stores a job's video settings. The
 * bitrate rows, same quality and disable video follow the binder's common rules. The page fills
 * codec, frame rate and size, target, pad, crop, aspect and pass by hand in Load, and its own
 * handlers write them back. Every handler fetches the job through Job() and returns when there is
 * none, as while a job is loaded. Bad text goes to Reject with the setter's or page's message. A
 * target choice applies its settings and reloads every page through the host.
 */
#include "mainwindow/options/video_page.h"

#include <QGridLayout>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/job/disc_targets.h"
#include "engine/job/job_setters.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/dialogs/rect_form.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_color_combo_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace {

// Shown through Reject, either by a row's StoredRange check or by the page's own pad, crop and
// pass handlers.
constexpr char kInvalidVideoBitrate[] = "Invalid Video Bitrate!";
constexpr char kInvalidBufferSize[] = "Invalid Buffer Size!";
constexpr char kInvalidPad[] = "Invalidate Pad value!";
constexpr char kInvalidCrop[] = "Invalidate Crop value!";
constexpr char kInvalidPass[] = "pass number can be only 1 or 2.";

// Bands are written in the order StoreBands reads them back (left, top, right, bottom), so pads of
// 8, 0, 8 and 0 show as 8;0;8;0.
QString BandsText(int left, int top, int right, int bottom)
{
    return QString::asprintf("%d;%d;%d;%d", left, top, right, bottom);
}

}  // namespace

QString DerivedTargetText(const ConvertJob& job)
{
    // No output format or a zero denominator gives no target; the check also keeps the division
    // below from dividing by zero.
    if (!job.output_format || job.frame_rate_base == 0) return QString();
    const char* name = job.output_format->name;
    if (std::strcmp(name, "vcd") != 0 && std::strcmp(name, "svcd") != 0 && std::strcmp(name, "dvd") != 0)
        return QString();
    // The rate is scaled to thousandths and truncated, so the fractional rates compare exactly:
    // 30000/1001 gives 29970.03, truncated to 29970, and 24000/1001 gives 23976.
    const double n = std::trunc(job.frame_rate * 1000.0 / job.frame_rate_base);
    // Only these three rates name a standard. A dvd output at 25/1 gives pal-dvd; any other rate
    // gives no target.
    const char* prefix = n == 25000 ? "pal-" : n == 29970 ? "ntsc-" : n == 23976 ? "film-" : nullptr;
    if (!prefix) return QString();
    return QLatin1String(prefix) + QLatin1String(name);
}

VideoPage::VideoPage(OptionHost& host, QWidget* parent)
    : OptionPage(host, "VideoPage", QStringLiteral("Video"), parent)
{
    // Left half: "Bitrate Setting" over "Frame Setting"; right half: target,
    // "Disable Video", pad, crop, pad colour, buffer size, aspect, pass; the
    // long caption of "same quality" gets a row of its own, under both.
    // The tab order goes its own way through them.
    QGridLayout* bitrate = MakeGroup("BitrateGroupBox", QStringLiteral("Bitrate Setting"));
    QGridLayout* frame = MakeGroup("FrameGroupBox", QStringLiteral("Frame Setting"));
    // Both groups span columns 0 and 1: bitrate over grid rows 1 to 4, frame over rows 5 and 6,
    // leaving row 0 for the codec and target.
    Grid()->addWidget(bitrate->parentWidget(), 1, 0, 4, 2);
    Grid()->addWidget(frame->parentWidget(), 5, 0, 2, 2);
    // Bit rates and the buffer are computed in 64 bits: a value whose stored
    // form does not fit the field, or a bit rate that is not positive, is
    // refused rather than wrapped.
    DeclareControls({
        {OPTION_CONTROL(VideoCodecComboBox), .caption = "Video Codec:",
         .hint = "Force video codec ('copy' to copy stream).", .at = {0, 1},
         .own = {OPTION_HANDLER(kChange, VideoCodecComboBoxChange)}},
        {OPTION_CONTROL(BitrateComboBox), .caption = "Bitrate:", .hint = "set video bitrate (in kbit/s).",
         .at = {0, 1, 1, 1, bitrate}, .editable = true, .handler = "BitrateComboBoxExit",
         .field = Field(&ConvertJob::video_bit_rate), .scale = 1000,
         .check = StoredRange(1, INT_MAX, kInvalidVideoBitrate)},
        {OPTION_CONTROL(FrameRateComboBox), .caption = "Frame Rate:",
         .hint = "Set frame rate (Hz value, fraction or abbreviation)", .at = {0, 1, 1, 1, frame}, .editable = true,
         .own = {OPTION_HANDLER(kExit, FrameRateComboBoxExit)}},
        {OPTION_CONTROL(FrameSizeComboBox), .caption = "Frame Size:", .hint = "set frame size (WxH or abbreviation)",
         .at = {1, 1, 1, 1, frame}, .editable = true, .own = {OPTION_HANDLER(kExit, FrameSizeComboBoxExit)}},
        {OPTION_CONTROL(MBCheckBox), .caption = "Min Bitrate:", .hint = "set min video bitrate tolerance (in kbit/s)",
         .at = {1, 0, 1, 1, bitrate}, .handler = "MBCheckBoxClick"},
        {OPTION_CONTROL(MBSpinEdit), .hint = "set min video bitrate tolerance (in kbit/s)",
         .at = {1, 1, 1, 1, bitrate}, .handler = "MBSpinEditEditExit", .box = &MBCheckBox,
         .field = Field(&ConvertJob::rc_min_rate), .scale = 1000,
         .check = StoredRange(0, INT_MAX, kInvalidVideoBitrate)},
        {OPTION_CONTROL(MaxbrSpinEdit), .hint = "set max video bitrate tolerance (in kbit/s)",
         .at = {2, 1, 1, 1, bitrate}, .handler = "MaxbrSpinEditEditExit", .box = &MaxbrCheckBox,
         .field = Field(&ConvertJob::rc_max_rate), .scale = 1000,
         .check = StoredRange(0, INT_MAX, kInvalidVideoBitrate)},
        {OPTION_CONTROL(BufSizeCheckBox), .caption = "Buffer Size:", .hint = "Set ratecontrol buffer size (in kByte).",
         .at = {5, 2}, .handler = "BufSizeCheckBoxClick"},
        {OPTION_CONTROL(BufSizeSpinEdit), .hint = "Set ratecontrol buffer size (in kByte).", .at = {5, 3},
         .handler = "BufSizeSpinEditEditExit", .box = &BufSizeCheckBox, .field = Field(&ConvertJob::rc_buffer_size),
         .scale = 1024, .check = StoredRange(0, INT_MAX, kInvalidBufferSize)},
        {OPTION_CONTROL(AspectCheckBox), .caption = "Aspect:", .hint = "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)",
         .at = {6, 2}, .own = {OPTION_HANDLER(kClick, AspectCheckBoxClick)}},
        {OPTION_CONTROL(AspectEdit), .hint = "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", .at = {6, 3},
         .own = {OPTION_HANDLER(kExit, AspectEditExit)}},
        {OPTION_CONTROL(ToleranceCheckBox), .caption = "Tolerance:", .hint = "Set video bitrate tolerance (in kbit/s)",
         .at = {3, 0, 1, 1, bitrate}, .handler = "ToleranceCheckBoxClick"},
        {OPTION_CONTROL(ToleranceSpinEdit), .hint = "Set video bitrate tolerance (in kbit/s)",
         .at = {3, 1, 1, 1, bitrate}, .handler = "ToleranceSpinEditEditExit", .box = &ToleranceCheckBox,
         .field = Field(&ConvertJob::video_bit_rate_tolerance), .scale = 1000,
         .check = StoredRange(0, INT_MAX, kInvalidVideoBitrate)},
        {OPTION_CONTROL(PadEdit), .caption = "Pad:", .hint = "Set pad band size (in pixels).", .at = {2, 3},
         .own = {OPTION_HANDLER(kButtonClick, PadEditButtonClick), OPTION_HANDLER(kExit, PadEditExit)}},
        {OPTION_CONTROL(CropEdit), .caption = "Crop:", .hint = "Set crop band size (in pixels).", .at = {3, 3},
         .own = {OPTION_HANDLER(kButtonClick, CropEditButtonClick), OPTION_HANDLER(kExit, CropEditExit)}},
        {OPTION_CONTROL(SQCheckBox), .caption = "Use same video quality as source (implies VBR).",
         .at = {8, 0, 1, 4}, .handler = "SQCheckBoxClick", .field = Field(&ConvertJob::same_quality)},
        {OPTION_CONTROL(DVCheckBox), .caption = "Disable Video", .at = {1, 3}, .handler = "DVCheckBoxClick",
         .field = Field(&ConvertJob::video_disable)},
        // The pass stores only what the user changed since the load: a job at
        // pass 0 shows 1, and passing through must not make it pass 1.
        {OPTION_CONTROL(PassSpinEdit), .caption = "Pass:", .hint = "select the pass number (1 or 2)", .at = {7, 3},
         .min = 1, .max = 2, .flags = kStoreWhenChanged, .own = {OPTION_HANDLER(kExit, PassSpinEditEditExit)}},
        {OPTION_CONTROL(PadColorComboBox), .caption = "Pad Color:", .hint = "set color of pad bands .", .at = {4, 3},
         .own = {OPTION_HANDLER(kChange, PadColorComboBoxChange)}},
        {OPTION_CONTROL(MaxbrCheckBox), .caption = "Max Bitrate:",
         .hint = "set max video bitrate tolerance (in kbit/s)", .at = {2, 0, 1, 1, bitrate},
         .handler = "MaxbrCheckBoxClick"},
        {OPTION_CONTROL(TargetComboBox), .caption = "Video Specification:", .hint = "Specify target file type",
         .at = {0, 3}, .own = {OPTION_HANDLER(kChange, TargetComboBoxChange)}},
    });
    // The edit buttons run PadEditButtonClick and CropEditButtonClick, declared above, which open
    // the bands dialog.
    PadEdit->SetButtonVisible(true);
    CropEdit->SetButtonVisible(true);
    // A new page shows pass 1, the spin edit's lower limit, until Load shows a job's pass.
    PassSpinEdit->SetValue(1);
    // As laid out, the aspect, pad and crop edits start disabled; the aspect
    // edit then goes with its box.
    AspectEdit->setEnabled(false);
    // AspectEdit is declared without .box because its handlers are hand-written. DeclareControls
    // therefore neither disables it nor names it from its box, so both happen here; Load's
    // SetChecked then decides its state.
    AspectEdit->setAccessibleName(QStringLiteral("Aspect:"));
    PadEdit->setEnabled(false);
    CropEdit->setEnabled(false);
    QGridLayout* grid = Grid();
    // Row 9, below the same-quality row at 8, takes the spare height, so the rows stay at the top.
    // Columns 1 and 3 hold the controls and take the spare width, while the label columns keep
    // their size.
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void VideoPage::Load(const ConvertJob& job)
{
    // The binder rows are shown first, then the controls this page fills by hand.
    OptionPage::Load(job);
    ShowTarget(job);

    // -1 clears the previous job's choice, so a codec id of 0, or one no item carries, leaves no
    // codec selected.
    VideoCodecComboBox->SetItemIndex(-1);
    if (job.video_codec_id != 0) {
        for (int i = 0; i < VideoCodecComboBox->ItemCount(); ++i) {
            const AVCodec* codec = ItemCodec(VideoCodecComboBox, i);
            if (codec && codec->id == job.video_codec_id) {
                VideoCodecComboBox->SetItemIndex(i);
                break;
            }
        }
    }

    // Frame rate: the first item of exactly the job's rate, else the rate.
    // A rate with no denominator (what a refused "25/0" can leave) has no
    // value to match or show: it is shown as the fraction it is.
    FrameRateComboBox->SetItemIndex(-1);
    if (job.frame_rate_base == 0) {
        FrameRateComboBox->SetText(QString::asprintf("%d/%d", job.frame_rate, job.frame_rate_base));
    } else {
        const double rate = static_cast<double>(job.frame_rate) / job.frame_rate_base;
        int found = -1;
        // The first item whose rate equals the job's exactly is chosen. With no such item,
        // 30000/1001 is shown as the text 29.97.
        for (int i = 0; i < FrameRateComboBox->ItemCount() && found < 0; ++i)
            if (ItemFrameRate(FrameRateComboBox, i) == rate) found = i;
        if (found >= 0)
            FrameRateComboBox->SetItemIndex(found);
        else
            FrameRateComboBox->SetText(QString::asprintf("%.2f", rate));
    }

    FrameSizeComboBox->SetItemIndex(-1);
    int found = -1;
    for (int i = 0; i < FrameSizeComboBox->ItemCount() && found < 0; ++i) {
        // Each item's size text is parsed with av_parse_video_size, which takes WxH or a named
        // size. Items that do not parse are skipped, and a 720 by 576 job with no matching item
        // shows 720x576.
        const QByteArray size = ItemFrameSize(FrameSizeComboBox, i).toLatin1();
        int width = 0, height = 0;
        if (!size.isEmpty() && av_parse_video_size(&width, &height, size.constData()) >= 0 &&
            width == job.frame_width && height == job.frame_height)
            found = i;
    }
    if (found >= 0)
        FrameSizeComboBox->SetItemIndex(found);
    else
        FrameSizeComboBox->SetText(QString::asprintf("%dx%d", job.frame_width, job.frame_height));

    PadEdit->SetText(BandsText(job.pad_left, job.pad_top, job.pad_right, job.pad_bottom));
    PadColorComboBox->SetSelectedColor(job.pad_color);
    CropEdit->SetText(BandsText(job.crop_left, job.crop_top, job.crop_right, job.crop_bottom));

    // A ratio of 0 means no aspect: the edit shows 0.00 and the box stays unchecked.
    AspectEdit->SetText(QString::asprintf("%.2f", static_cast<double>(job.frame_aspect_ratio)));
    AspectCheckBox->SetChecked(job.frame_aspect_ratio != 0.0f);  // sets AspectEdit's enabled state

    PassSpinEdit->SetValue(job.do_pass);
    // This must follow SetValue, so the value noted is the one the spin edit really shows;
    // ChangedSinceShown then stays false until the user edits it.
    Binder().NoteShown(PassSpinEdit);
}

void VideoPage::ShowTarget(const ConvertJob& job)
{
    // Cleared first, so a job with no derived target, or one that no item names, leaves nothing
    // selected.
    TargetComboBox->SetItemIndex(-1);
    const QString target = DerivedTargetText(job);
    for (int i = 0; i < TargetComboBox->ItemCount(); ++i) {
        if (TargetComboBox->ItemText(i) == target) {
            TargetComboBox->SetItemIndex(i);
            break;
        }
    }
}

void VideoPage::VideoCodecComboBoxChange()
{
    ConvertJob* job = Job();
    if (!job) return;
    // An item with no codec leaves the job's codec as it was, and an unchanged codec is not
    // written again.
    const AVCodec* codec = ItemCodec(VideoCodecComboBox, VideoCodecComboBox->ItemIndex());
    if (codec && codec->id != job->video_codec_id) job->video_codec_id = codec->id;
}

void VideoPage::FrameRateComboBoxExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    // The error is cleared first, so error_flag reports only this setter's outcome; a refused text
    // is rejected with the setter's own message.
    ClearJobError(job);
    SetFrameRate(job, FrameRateComboBox->Text().toUtf8().constData());
    if (job->error_flag) Reject(FrameRateComboBox, QString::fromUtf8(job->error_message));
}

void VideoPage::FrameSizeComboBoxExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    // As with the frame rate, SetFrameSize decides what is valid and supplies the message.
    ClearJobError(job);
    SetFrameSize(job, FrameSizeComboBox->Text().toUtf8().constData());
    if (job->error_flag) Reject(FrameSizeComboBox, QString::fromUtf8(job->error_message));
}

void VideoPage::PadEditButtonClick() { EditBandsOfJob(PadEdit, &VideoPage::PadEditExit); }

void VideoPage::CropEditButtonClick() { EditBandsOfJob(CropEdit, &VideoPage::CropEditExit); }

void VideoPage::EditBandsOfJob(TbsSkinEdit* edit, void (VideoPage::*store)())
{
    // OK stores the bands into the job the dialog was opened for at once,
    // checks and message included, as leaving the edit would: the button may
    // have been pressed without the edit ever holding the focus (an assistive
    // tool presses it where it is), and then no exit would ever come. Another
    // job shown meanwhile keeps its own text.
    ConvertJob* opened_for = Job();
    // The last argument tells whether the page still shows the job the dialog was opened for.
    const bool written = EditBandsInRectForm(Host().Form(), edit, [&] { return Job() == opened_for; });
    // A dialog opened with no current job changes only the edit's text; nothing is stored.
    if (written && opened_for) (this->*store)();
}

void VideoPage::StoreBands(TbsSkinEdit* edit, const char* message, int* left, int* top, int* right, int* bottom)
{
    int bands[4] = {0, 0, 0, 0};
    const QByteArray text = edit->Text().toUtf8();
    // Negative bands mean nothing to the picture: refused like unreadable text.
    if (!ParseFourInts(text.constData(), bands) || bands[0] < 0 || bands[1] < 0 || bands[2] < 0 || bands[3] < 0) {
        // A refused text returns before any field is written, so 8;0;-2;0 leaves all four of the
        // job's bands as they were.
        Reject(edit, QString::fromLatin1(message));
        return;
    }
    *left = bands[0];
    *top = bands[1];
    *right = bands[2];
    *bottom = bands[3];
}

void VideoPage::PadEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    StoreBands(PadEdit, kInvalidPad, &job->pad_left, &job->pad_top, &job->pad_right, &job->pad_bottom);
}

void VideoPage::CropEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    StoreBands(CropEdit, kInvalidCrop, &job->crop_left, &job->crop_top, &job->crop_right, &job->crop_bottom);
}

void VideoPage::PadColorComboBoxChange()
{
    ConvertJob* job = Job();
    if (!job) return;
    // The colour is stored as soon as the selection changes, with no check.
    job->pad_color = PadColorComboBox->SelectedColor();
}

void VideoPage::AspectCheckBoxClick()
{
    // Runs the exit handler at once, so the job follows the box: unchecking stores 0 and checking
    // stores the edit's current text.
    AspectEdit->setEnabled(AspectCheckBox->Checked());
    AspectEditExit();
}

void VideoPage::AspectEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    // An unchecked box means no aspect ratio, stored as 0 whatever the edit holds.
    if (!AspectCheckBox->Checked()) {
        job->frame_aspect_ratio = 0.0f;
        return;
    }
    // The error is cleared so that error_flag below reflects only SetAspectRatio.
    ClearJobError(job);
    SetAspectRatio(job, AspectEdit->Text().toUtf8().constData());
    if (job->error_flag) {
        Reject(AspectEdit, QString::fromUtf8(job->error_message));
        return;
    }
    // The accepted ratio is shown again as stored, rounded to two places: 1.7777 shows as 1.78.
    AspectEdit->SetText(QString::asprintf("%.2f", static_cast<double>(job->frame_aspect_ratio)));
}

void VideoPage::PassSpinEditEditExit()
{
    ConvertJob* job = Job();
    // Nothing happens with no job, or when the value has not changed since it was last noted as
    // shown.
    if (!job || !Binder().ChangedSinceShown(PassSpinEdit)) return;
    const double pass = PassSpinEdit->Value();
    if (pass != 1 && pass != 2) {
        // The reset is the page's, not the user's: leaving again stores nothing.
        PassSpinEdit->SetValue(1);
        Binder().NoteShown(PassSpinEdit);
        Reject(PassSpinEdit, QString::fromLatin1(kInvalidPass));
        return;
    }
    job->do_pass = static_cast<int>(pass);
    // Noting the stored value means a second exit without an edit stores nothing.
    Binder().NoteShown(PassSpinEdit);
}

void VideoPage::TargetComboBoxChange()
{
    ConvertJob* job = Job();
    if (!job) return;
    const int index = TargetComboBox->ItemIndex();
    // With no target selected, as after ShowTarget found none, nothing is applied.
    if (index < 0) return;
    // The target's settings, then the row and every page again. A setter
    // error is not shown, and the job's earlier error is not cleared first.
    ApplyTarget(job, TargetComboBox->ItemText(index).toUtf8().constData());
    Host().UpdateJobRow(job);
    // Reloading every page shows the target's settings and runs ShowTarget again, which selects
    // the target the job's new format and rate give.
    Host().LoadJobIntoControls(job);
}
