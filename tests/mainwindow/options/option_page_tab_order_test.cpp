// The tab order of every option page: Tab walks each page's controls in
// exactly this order, which is not always the order they are laid out in.
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "../fake_option_host.h"
#include "mainwindow/options/advance_video_page.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/codec1_page.h"
#include "mainwindow/options/codec2_page.h"
#include "mainwindow/options/codec3_page.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/video_page.h"

namespace {

// A factory and the expected Tab sequence for one page. Each page is built fresh against the
// shared fake host.
struct PageTabOrder {
    std::function<std::unique_ptr<OptionPage>(OptionHost&)> make;
    std::vector<const char*> order;
};

// Seven pages. Each list holds object names in Tab order, counting only widgets that take Tab
// focus. In the video page, MaxbrCheckBox comes after PadColorComboBox, far from MaxbrSpinEdit,
// and TargetComboBox comes last.
const PageTabOrder kTabOrders[] = {
    {[](OptionHost& host) -> std::unique_ptr<OptionPage> { return std::make_unique<GenerialPage>(host); },
     {"StartTimeEdit", "DurationTimeEdit", "StartTimeCheckBox", "DurationCheckBox", "FullTimeCheckRadioBox",
      "TitileEdit", "TimeStampTimeEdit", "AuthorEdit", "FSSpinEdit", "FSCheckBox", "CommentEdit", "VideoFormatComboBox",
      "CopyrightEdit", "OutputVideoFileEdit", "GotoFolderBtn"}},
    {[](OptionHost& host) -> std::unique_ptr<OptionPage> { return std::make_unique<VideoPage>(host); },
     {"VideoCodecComboBox", "BitrateComboBox",   "FrameRateComboBox", "FrameSizeComboBox", "MBCheckBox",
      "MBSpinEdit",         "MaxbrSpinEdit",     "BufSizeCheckBox",   "BufSizeSpinEdit",   "AspectCheckBox",
      "AspectEdit",         "ToleranceCheckBox", "ToleranceSpinEdit", "PadEdit",           "CropEdit",
      "SQCheckBox",         "DVCheckBox",        "PassSpinEdit",      "PadColorComboBox",  "MaxbrCheckBox",
      "TargetComboBox"}},
    {[](OptionHost& host) -> std::unique_ptr<OptionPage> { return std::make_unique<AdvanceVideoPage>(host); },
     {"IntraFrameCheckBox", "PFCheckBox", "GOPCheckBox", "SquishCheckBox", "PFComboBox", "MaxScaleSpinEdit",
      "MinScaleSpinEdit", "ScaleSpinEdit", "MinLFSpinEdit", "MaxLFSpinEdit", "MinMQSSpinEdit", "MaxMQSSpinEdit",
      "MaxDiffSpinEdit", "BlurSpinEdit", "CompressionSpinEdit", "GOPSpinEdit", "SquishSpinEdit"}},
    {[](OptionHost& host) -> std::unique_ptr<OptionPage> { return std::make_unique<AudioPage>(host); },
     {"AudioComboBox", "DACheckBox", "AudioBitrateComboBox", "QualitySpinEdit", "SampleRateComboBox", "VolumeSpinEdit",
      "ChannelComboBox", "QualityCheckBox"}},
    {[](OptionHost& host) -> std::unique_ptr<OptionPage> { return std::make_unique<Codec1Page>(host); },
     {"ComplexitySpinEdit",  "BQFactorSpinEdit",    "IQFactorSpinEdit",    "BQOffsetSpinEdit",    "IQOffsetSpinEdit",
      "IBiasCheckBox",       "IBiasSpinEdit",       "PBiasCheckBox",       "PBiasSpinEdit",       "RCEQEdit",
      "RCOverrideCheckBox",  "RCOverrideEdit",      "MEComboBox",          "METhresholdCheckBox", "METhresholdSpinEdit",
      "MBThresholdCheckBox", "MBThresholdSpinEdit", "BFramesCheckBox",     "BFramesSpinEdit",     "PreMECheckBox",
      "PreMESpinEdit",       "DeinterlaceCheckBox", "CalcPSNRCheckBox",    "IntrMaxtrixCheckBox", "IntrMaxtrixEdit",
      "InterMatrixCheckBox", "InterMatrixEdit",     "SCThresholdCheckBox", "SCThresholdSpinEdit", "MERangeCheckBox",
      "MERangeSpinEdit"}},
    {[](OptionHost& host) -> std::unique_ptr<OptionPage> { return std::make_unique<Codec2Page>(host); },
     {"DCSpinEdit",         "MEPCSpinEdit",    "SkipThresholdCheckBox", "SkipThresholdSpinEdit", "SkipFactorCheckBox",
      "SkipFactorSpinEdit", "SkipExpCheckBox", "SkipExpSpinEdit",       "GPTSCheckBox",          "AIVCheckBox",
      "AICCheckBox",        "CBPCheckBox",     "UMVCheckBox",           "LOOPCheckBox",          "GMCCheckBox",
      "PARTCheckBox",       "MV0CheckBox",     "QPRDCheckBox",          "SliceCheckBox",         "ILMECheckBox",
      "ALTCheckBox",        "MV4CheckBox",     "OBMCCheckBox",          "QPELCheckBox",          "ScanOffsetCheckBox",
      "CGOPCheckBox",       "TRELLCheckBox"}},
    {[](OptionHost& host) -> std::unique_ptr<OptionPage> { return std::make_unique<Codec3Page>(host); },
     {"CMPCheckBox",
      "CMPSpinEdit",
      "SUBCMPCheckBox",
      "SUBCMPSpinEdit",
      "MBCMPCheckBox",
      "MBCMPSpinEdit",
      "ILDCTCMPCheckBox",
      "ILDCTCMPSpinEdit",
      "NSSEWCheckBox",
      "NSSEWSpinEdit",
      "PRECMPCheckBox",
      "PRECMPSpinEdit",
      "LUMIMaskCheckBox",
      "LUMIMaskSpinEdit",
      "TCPLXMaskCheckBox",
      "TCPLXMaskSpinEdit",
      "SCPLXMaskCheckBox",
      "SCPLXMaskSpinEdit",
      "PMaskCheckBox",
      "PMaskSpinEdit",
      "DarkMaskCheckBox",
      "DarkMaskSpinEdit",
      "ErrorRateCheckBox",
      "ErrorRateSpinEdit",
      "QNSCheckBox",
      "QNSSpinEdit",
      "ErrorResilienceCheckBox",
      "ErrorResilienceSpinEdit",
      "ErrorConcealmentCheckBox",
      "ErrorConcealmentSpinEdit",
      "DCTALGOCheckBox",
      "DCTALGOSpinEdit",
      "IDCTALGOCheckBox",
      "IDCTALGOSpinEdit",
      "VLCCheckBox",
      "ACCheckBox"}},
};

// The named controls the focus chain passes through, from the page's first;
// the line edits inside spin edits and combo boxes are their controls' own.
QStringList TabChain(OptionPage& page)
{
    // Walks nextInFocusChain from the page until it comes back to the page. The 1000-step cap ends
    // the loop even if the walk never returns to the page.
    QStringList chain;
    QWidget* w = &page;
    for (int step = 0; step < 1000; ++step) {
        w = w->nextInFocusChain();
        if (w == &page) break;
        // Widgets without the Tab bit in their focus policy are skipped, as are unnamed ones, so
        // ClickFocus and NoFocus widgets never appear.
        if (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty()) continue;
        // Names starting with "qt_" belong to Qt's own child widgets, such as the line edit inside
        // a spin box, and are left out.
        if (w->objectName().startsWith(QLatin1String("qt_"))) continue;
        chain << w->objectName();
    }
    return chain;
}

TEST(OptionPageTabOrderTest, TabWalksEveryPageInItsOwnOrder)
{
    FakeOptionHost host;
    for (const PageTabOrder& want : kTabOrders) {
        // Each page is built and destroyed within one pass, so pages never share a focus chain.
        std::unique_ptr<OptionPage> page = want.make(host);
        QStringList expected;
        for (const char* name : want.order) expected << QLatin1String(name);
        // The QStringList comparison checks both the order and the count. The page's object name
        // labels a mismatch.
        EXPECT_EQ(TabChain(*page), expected) << page->objectName().toStdString();
    }
}

}  // namespace
