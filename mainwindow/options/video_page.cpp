#include "mainwindow/options/video_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/disc_targets.h"
#include "engine/job_setters.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/dialogs/rect_form.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_color_combo_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace {

constexpr char kInvalidVideoBitrate[] = "Invalid Video Bitrate!";
constexpr char kInvalidBufferSize[] = "Invalid Buffer Size!";
constexpr char kInvalidPad[] = "Invalidate Pad value!";
constexpr char kInvalidCrop[] = "Invalidate Crop value!";
constexpr char kInvalidPass[] = "pass number can be only 1 or 2.";

QString BandsText(int left, int top, int right, int bottom)
{
    return QString::asprintf("%d;%d;%d;%d", left, top, right, bottom);
}

}  // namespace

QString DerivedTargetText(const ConvertJob& job)
{
    if (!job.output_format || job.frame_rate_base == 0) return QString();
    const char* name = job.output_format->name;
    if (std::strcmp(name, "vcd") != 0 && std::strcmp(name, "svcd") != 0 && std::strcmp(name, "dvd") != 0)
        return QString();
    const double n = std::trunc(job.frame_rate * 1000.0 / job.frame_rate_base);
    const char* prefix = n == 25000 ? "pal-" : n == 29970 ? "ntsc-" : n == 23976 ? "film-" : nullptr;
    if (!prefix) return QString();
    return QLatin1String(prefix) + QLatin1String(name);
}

VideoPage::VideoPage(OptionHost& host, QWidget* parent)
    : OptionPage(host, "VideoPage", QStringLiteral("Video"), parent)
{
    // 1. Controls, in tab order, with the layout's initial state.
    VideoCodecComboBox =
        MakeComboBox("VideoCodecComboBox", false, QStringLiteral("Force video codec ('copy' to copy stream)."));
    BitrateComboBox = MakeComboBox("BitrateComboBox", true, QStringLiteral("set video bitrate (in kbit/s)."));
    FrameRateComboBox = MakeComboBox("FrameRateComboBox", true,
                                     QStringLiteral("Set frame rate (Hz value, fraction or abbreviation)"));
    FrameSizeComboBox =
        MakeComboBox("FrameSizeComboBox", true, QStringLiteral("set frame size (WxH or abbreviation)"));
    MBCheckBox = MakeCheckBox("MBCheckBox", QStringLiteral("Min Bitrate:"),
                              QStringLiteral("set min video bitrate tolerance (in kbit/s)"));
    MBSpinEdit = MakeSpinEdit("MBSpinEdit", SpinValueType::kInteger,
                              QStringLiteral("set min video bitrate tolerance (in kbit/s)"));
    MaxbrSpinEdit = MakeSpinEdit("MaxbrSpinEdit", SpinValueType::kInteger,
                                 QStringLiteral("set max video bitrate tolerance (in kbit/s)"));
    BufSizeCheckBox = MakeCheckBox("BufSizeCheckBox", QStringLiteral("Buffer Size:"),
                                   QStringLiteral("Set ratecontrol buffer size (in kByte)."));
    BufSizeSpinEdit = MakeSpinEdit("BufSizeSpinEdit", SpinValueType::kInteger,
                                   QStringLiteral("Set ratecontrol buffer size (in kByte)."));
    AspectCheckBox = MakeCheckBox("AspectCheckBox", QStringLiteral("Aspect:"),
                                  QStringLiteral("set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)"));
    AspectEdit = MakeEdit("AspectEdit", QStringLiteral("set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)"));
    ToleranceCheckBox = MakeCheckBox("ToleranceCheckBox", QStringLiteral("Tolerance:"),
                                     QStringLiteral("Set video bitrate tolerance (in kbit/s)"));
    ToleranceSpinEdit = MakeSpinEdit("ToleranceSpinEdit", SpinValueType::kInteger,
                                     QStringLiteral("Set video bitrate tolerance (in kbit/s)"));
    PadEdit = MakeEdit("PadEdit", QStringLiteral("Set pad band size (in pixels)."));
    PadEdit->SetButtonVisible(true);
    CropEdit = MakeEdit("CropEdit", QStringLiteral("Set crop band size (in pixels)."));
    CropEdit->SetButtonVisible(true);
    SQCheckBox = MakeCheckBox("SQCheckBox", QStringLiteral("Use same video quality as source (implies VBR)."));
    DVCheckBox = MakeCheckBox("DVCheckBox", QStringLiteral("Disable Video"));
    PassSpinEdit = MakeSpinEdit("PassSpinEdit", SpinValueType::kInteger, QStringLiteral("select the pass number (1 or 2)"));
    PassSpinEdit->SetRange(1, 2);
    PassSpinEdit->SetValue(1);
    PadColorComboBox = new TbsSkinColorComboBox(this);
    Name(PadColorComboBox, "PadColorComboBox", QStringLiteral("set color of pad bands ."));
    MaxbrCheckBox = MakeCheckBox("MaxbrCheckBox", QStringLiteral("Max Bitrate:"),
                                 QStringLiteral("set max video bitrate tolerance (in kbit/s)"));
    TargetComboBox = MakeComboBox("TargetComboBox", false, QStringLiteral("Specify target file type"));

    for (QWidget* paired : {static_cast<QWidget*>(MBSpinEdit), static_cast<QWidget*>(MaxbrSpinEdit),
                            static_cast<QWidget*>(BufSizeSpinEdit), static_cast<QWidget*>(AspectEdit),
                            static_cast<QWidget*>(ToleranceSpinEdit), static_cast<QWidget*>(PadEdit),
                            static_cast<QWidget*>(CropEdit)})
        paired->setEnabled(false);
    MBSpinEdit->setAccessibleName(QStringLiteral("Min Bitrate:"));
    MaxbrSpinEdit->setAccessibleName(QStringLiteral("Max Bitrate:"));
    BufSizeSpinEdit->setAccessibleName(QStringLiteral("Buffer Size:"));
    AspectEdit->setAccessibleName(QStringLiteral("Aspect:"));
    ToleranceSpinEdit->setAccessibleName(QStringLiteral("Tolerance:"));

    // Left half: "Bitrate Setting" over "Frame Setting"; right half: target,
    // "Disable Video", pad, crop, pad colour, buffer size, aspect, pass.
    QGridLayout* grid = Grid();
    auto* bitrate = new QGroupBox(QStringLiteral("Bitrate Setting"), this);
    bitrate->setObjectName(QStringLiteral("BitrateGroupBox"));
    auto* bitrate_grid = new QGridLayout(bitrate);
    bitrate_grid->addWidget(MakeLabel(QStringLiteral("Bitrate:"), BitrateComboBox), 0, 0);
    bitrate_grid->addWidget(BitrateComboBox, 0, 1);
    bitrate_grid->addWidget(MBCheckBox, 1, 0);
    bitrate_grid->addWidget(MBSpinEdit, 1, 1);
    bitrate_grid->addWidget(MaxbrCheckBox, 2, 0);
    bitrate_grid->addWidget(MaxbrSpinEdit, 2, 1);
    bitrate_grid->addWidget(ToleranceCheckBox, 3, 0);
    bitrate_grid->addWidget(ToleranceSpinEdit, 3, 1);
    auto* frame = new QGroupBox(QStringLiteral("Frame Setting"), this);
    frame->setObjectName(QStringLiteral("FrameGroupBox"));
    auto* frame_grid = new QGridLayout(frame);
    frame_grid->addWidget(MakeLabel(QStringLiteral("Frame Rate:"), FrameRateComboBox), 0, 0);
    frame_grid->addWidget(FrameRateComboBox, 0, 1);
    frame_grid->addWidget(MakeLabel(QStringLiteral("Frame Size:"), FrameSizeComboBox), 1, 0);
    frame_grid->addWidget(FrameSizeComboBox, 1, 1);

    grid->addWidget(MakeLabel(QStringLiteral("Video Codec:"), VideoCodecComboBox), 0, 0);
    grid->addWidget(VideoCodecComboBox, 0, 1);
    grid->addWidget(bitrate, 1, 0, 4, 2);
    grid->addWidget(frame, 5, 0, 2, 2);
    grid->addWidget(MakeLabel(QStringLiteral("Video Specification:"), TargetComboBox), 0, 2);
    grid->addWidget(TargetComboBox, 0, 3);
    grid->addWidget(DVCheckBox, 1, 3);
    grid->addWidget(MakeLabel(QStringLiteral("Pad:"), PadEdit), 2, 2);
    grid->addWidget(PadEdit, 2, 3);
    grid->addWidget(MakeLabel(QStringLiteral("Crop:"), CropEdit), 3, 2);
    grid->addWidget(CropEdit, 3, 3);
    grid->addWidget(MakeLabel(QStringLiteral("Pad Color:"), PadColorComboBox), 4, 2);
    grid->addWidget(PadColorComboBox, 4, 3);
    grid->addWidget(BufSizeCheckBox, 5, 2);
    grid->addWidget(BufSizeSpinEdit, 5, 3);
    grid->addWidget(AspectCheckBox, 6, 2);
    grid->addWidget(AspectEdit, 6, 3);
    grid->addWidget(MakeLabel(QStringLiteral("Pass:"), PassSpinEdit), 7, 2);
    grid->addWidget(PassSpinEdit, 7, 3);
    // The long caption gets a row of its own, under both halves.
    grid->addWidget(SQCheckBox, 8, 0, 1, 4);
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    const QWidget* order[] = {VideoCodecComboBox, BitrateComboBox,   FrameRateComboBox, FrameSizeComboBox,
                              MBCheckBox,         MBSpinEdit,        MaxbrSpinEdit,     BufSizeCheckBox,
                              BufSizeSpinEdit,    AspectCheckBox,    AspectEdit,        ToleranceCheckBox,
                              ToleranceSpinEdit,  PadEdit,           CropEdit,          SQCheckBox,
                              DVCheckBox,         PassSpinEdit,      PadColorComboBox,  MaxbrCheckBox,
                              TargetComboBox};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));

    // 2. The rows. Bit rates and the buffer are computed in 64 bits: a value
    // whose stored form does not fit the field, or a bit rate that is not
    // positive, is refused rather than wrapped.
    AddRows({
        {.control = BitrateComboBox,
         .handler = "BitrateComboBoxExit",
         .field = Field(&ConvertJob::video_bit_rate),
         .scale = 1000,
         .check = StoredRange(1, INT_MAX, kInvalidVideoBitrate)},
        {.control = MBSpinEdit,
         .handler = "MBSpinEditEditExit",
         .box = MBCheckBox,
         .box_handler = "MBCheckBoxClick",
         .field = Field(&ConvertJob::rc_min_rate),
         .scale = 1000,
         .check = StoredRange(0, INT_MAX, kInvalidVideoBitrate)},
        {.control = MaxbrSpinEdit,
         .handler = "MaxbrSpinEditEditExit",
         .box = MaxbrCheckBox,
         .box_handler = "MaxbrCheckBoxClick",
         .field = Field(&ConvertJob::rc_max_rate),
         .scale = 1000,
         .check = StoredRange(0, INT_MAX, kInvalidVideoBitrate)},
        {.control = ToleranceSpinEdit,
         .handler = "ToleranceSpinEditEditExit",
         .box = ToleranceCheckBox,
         .box_handler = "ToleranceCheckBoxClick",
         .field = Field(&ConvertJob::video_bit_rate_tolerance),
         .scale = 1000,
         .check = StoredRange(0, INT_MAX, kInvalidVideoBitrate)},
        {.control = BufSizeSpinEdit,
         .handler = "BufSizeSpinEditEditExit",
         .box = BufSizeCheckBox,
         .box_handler = "BufSizeCheckBoxClick",
         .field = Field(&ConvertJob::rc_buffer_size),
         .scale = 1024,
         .check = StoredRange(0, INT_MAX, kInvalidBufferSize)},
        {.control = SQCheckBox, .handler = "SQCheckBoxClick", .field = Field(&ConvertJob::same_quality)},
        {.control = DVCheckBox, .handler = "DVCheckBoxClick", .field = Field(&ConvertJob::video_disable)},
    });

    // 3. Hand-written handlers.
    VideoCodecComboBox->OnChange = [this] { VideoCodecComboBoxChange(); };
    FrameRateComboBox->OnExit = [this] { FrameRateComboBoxExit(); };
    FrameSizeComboBox->OnExit = [this] { FrameSizeComboBoxExit(); };
    PadEdit->OnButtonClick = [this] { PadEditButtonClick(); };
    CropEdit->OnButtonClick = [this] { CropEditButtonClick(); };
    PadEdit->OnExit = [this] { PadEditExit(); };
    CropEdit->OnExit = [this] { CropEditExit(); };
    PadColorComboBox->OnChange = [this] { PadColorComboBoxChange(); };
    AspectCheckBox->OnClick = [this] { AspectCheckBoxClick(); };
    AspectEdit->OnExit = [this] { AspectEditExit(); };
    PassSpinEdit->OnExit = [this] { PassSpinEditEditExit(); };
    TargetComboBox->OnChange = [this] { TargetComboBoxChange(); };
    // The pass stores only what the user changed since the load: a job at
    // pass 0 shows 1, and passing through must not make it pass 1.
    Binder().WatchEdits(PassSpinEdit);

    AddHandler(QStringLiteral("VideoCodecComboBoxChange"), [this] { VideoCodecComboBoxChange(); });
    AddHandler(QStringLiteral("FrameRateComboBoxExit"), [this] { FrameRateComboBoxExit(); });
    AddHandler(QStringLiteral("FrameSizeComboBoxExit"), [this] { FrameSizeComboBoxExit(); });
    AddHandler(QStringLiteral("PadEditButtonClick"), [this] { PadEditButtonClick(); });
    AddHandler(QStringLiteral("CropEditButtonClick"), [this] { CropEditButtonClick(); });
    AddHandler(QStringLiteral("PadEditExit"), [this] { PadEditExit(); });
    AddHandler(QStringLiteral("CropEditExit"), [this] { CropEditExit(); });
    AddHandler(QStringLiteral("PadColorComboBoxChange"), [this] { PadColorComboBoxChange(); });
    AddHandler(QStringLiteral("AspectCheckBoxClick"), [this] { AspectCheckBoxClick(); });
    AddHandler(QStringLiteral("AspectEditExit"), [this] { AspectEditExit(); });
    AddHandler(QStringLiteral("PassSpinEditEditExit"), [this] { PassSpinEditEditExit(); });
    AddHandler(QStringLiteral("TargetComboBoxChange"), [this] { TargetComboBoxChange(); });
}

void VideoPage::Load(const ConvertJob& job)
{
    OptionPage::Load(job);

    TargetComboBox->SetItemIndex(-1);
    const QString target = DerivedTargetText(job);
    for (int i = 0; i < TargetComboBox->ItemCount(); ++i) {
        if (TargetComboBox->ItemText(i) == target) {
            TargetComboBox->SetItemIndex(i);
            break;
        }
    }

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

    AspectEdit->SetText(QString::asprintf("%.2f", static_cast<double>(job.frame_aspect_ratio)));
    AspectCheckBox->SetChecked(job.frame_aspect_ratio != 0.0f);  // sets AspectEdit's enabled state

    PassSpinEdit->SetValue(job.do_pass);
    Binder().NoteShown(PassSpinEdit);
}

void VideoPage::VideoCodecComboBoxChange()
{
    ConvertJob* job = Job();
    if (!job) return;
    const AVCodec* codec = ItemCodec(VideoCodecComboBox, VideoCodecComboBox->ItemIndex());
    if (codec && codec->id != job->video_codec_id) job->video_codec_id = codec->id;
}

void VideoPage::FrameRateComboBoxExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    ClearJobError(job);
    SetFrameRate(job, FrameRateComboBox->Text().toUtf8().constData());
    if (job->error_flag) Reject(FrameRateComboBox, QString::fromUtf8(job->error_message));
}

void VideoPage::FrameSizeComboBoxExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    ClearJobError(job);
    SetFrameSize(job, FrameSizeComboBox->Text().toUtf8().constData());
    if (job->error_flag) Reject(FrameSizeComboBox, QString::fromUtf8(job->error_message));
}

void VideoPage::PadEditButtonClick() { EditBandsInRectForm(Host().Form(), PadEdit); }

void VideoPage::CropEditButtonClick() { EditBandsInRectForm(Host().Form(), CropEdit); }

void VideoPage::StoreBands(TbsSkinEdit* edit, const char* message, int* left, int* top, int* right, int* bottom)
{
    int bands[4] = {0, 0, 0, 0};
    const QByteArray text = edit->Text().toUtf8();
    // Negative bands mean nothing to the picture: refused like unreadable text.
    if (!ParseFourInts(text.constData(), bands) || bands[0] < 0 || bands[1] < 0 || bands[2] < 0 || bands[3] < 0) {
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
    job->pad_color = PadColorComboBox->SelectedColor();
}

void VideoPage::AspectCheckBoxClick()
{
    AspectEdit->setEnabled(AspectCheckBox->Checked());
    AspectEditExit();
}

void VideoPage::AspectEditExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    if (!AspectCheckBox->Checked()) {
        job->frame_aspect_ratio = 0.0f;
        return;
    }
    ClearJobError(job);
    SetAspectRatio(job, AspectEdit->Text().toUtf8().constData());
    if (job->error_flag) {
        Reject(AspectEdit, QString::fromUtf8(job->error_message));
        return;
    }
    AspectEdit->SetText(QString::asprintf("%.2f", static_cast<double>(job->frame_aspect_ratio)));
}

void VideoPage::PassSpinEditEditExit()
{
    ConvertJob* job = Job();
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
    Binder().NoteShown(PassSpinEdit);
}

void VideoPage::TargetComboBoxChange()
{
    ConvertJob* job = Job();
    if (!job) return;
    const int index = TargetComboBox->ItemIndex();
    if (index < 0) return;
    // The target's settings, then the row and every page again. A setter
    // error is not shown, and the job's earlier error is not cleared first.
    ApplyTarget(job, TargetComboBox->ItemText(index).toUtf8().constData());
    Host().UpdateJobRow(job);
    Host().LoadJobIntoControls(job);
}
