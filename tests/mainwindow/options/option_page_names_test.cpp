// The controls and handlers of the pages "Generial" and "Audio" exist under
// their names, and every control has a name in the accessibility tree.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>

#include "../fake_option_host.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/generial_page.h"

namespace {

// One page's expected caption, plus the object names its controls and its binder's handlers must
// carry.
struct PageNames {
    const char* page;
    std::vector<const char*> controls;
    std::vector<const char*> handlers;
};

// The caption picks the page under test: "Audio" gives the audio page, and any other caption gives
// the Generial page.
const PageNames kNames[] = {
    {"Generial",
     {"StartTimeEdit", "DurationTimeEdit", "StartTimeCheckBox", "DurationCheckBox", "FullTimeCheckRadioBox",
      "TitileEdit", "TimeStampTimeEdit", "AuthorEdit", "FSSpinEdit", "FSCheckBox", "CommentEdit",
      "VideoFormatComboBox", "CopyrightEdit", "OutputVideoFileEdit", "GotoFolderBtn"},
     {"StartTimeCheckBoxClick", "DurationCheckBoxClick", "FullTimeCheckRadioBoxClick", "FSCheckBoxClick",
      "StartTimeEditExit", "DurationTimeEditExit", "TimeStampTimeEditExit", "TitileEditExit", "AuthorEditExit",
      "CopyrightEditExit", "CommentEditExit", "FSSpinEditEditExit", "VideoFormatComboBoxChange",
      "VideoFormatComboBoxExit", "OutputVideoFileEditExit"}},
    {"Audio",
     {"AudioComboBox", "DACheckBox", "AudioBitrateComboBox", "QualitySpinEdit", "SampleRateComboBox",
      "VolumeSpinEdit", "ChannelComboBox", "QualityCheckBox"},
     {"AudioComboBoxChange", "DACheckBoxClick", "AudioBitrateComboBoxExit", "QualityCheckBoxClick",
      "QualitySpinEditEditExit", "SampleRateComboBoxExit", "ChannelComboBoxExit", "VolumeSpinEditEditExit"}},
};

TEST(OptionPageNamesTest, EveryControlAndHandlerExistsUnderItsNameAndIsNamedForAssistiveTools)
{
    FakeOptionHost host;
    GenerialPage generial(host);
    AudioPage audio(host);
    for (const PageNames& names : kNames) {
        OptionPage* page = std::string(names.page) == "Audio" ? static_cast<OptionPage*>(&audio) : &generial;
        EXPECT_EQ(page->Caption(), QLatin1String(names.page));
        for (const char* control : names.controls) {
            auto* widget = page->findChild<QWidget*>(QLatin1String(control));
            ASSERT_NE(widget, nullptr) << control;
            // Each named control must have an accessibility interface whose Name text is not empty
            // after trimming. A label alone does not satisfy this unless it gives the control that
            // name.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(a, nullptr) << control;
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << control << " has no accessible name";
        }
        for (const char* handler : names.handlers)
            EXPECT_TRUE(page->Binder().HasHandler(QLatin1String(handler))) << handler;
        // Besides each listed handler existing, the binder must hold no others. Equal counts
        // together with all names found make the two sets the same.
        EXPECT_EQ(page->Binder().HandlerNames().size(), static_cast<qsizetype>(names.handlers.size()))
            << names.page << ": a handler the layout does not name";
    }
}

}  // namespace
