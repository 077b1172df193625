/*
 * Tests the output profile choice against a fake main window that owns the profile, audio and
 * target combo boxes and the "Disable Video" check box on one form. The fake installs the choice
 * fillers on that form and records each host callback and check box toggle as a string in `calls`,
 * so the tests can check their order. Jobs get one source whose url carries a "file:" prefix and
 * are freed through DeleteJob. The tests cover the profile and output name a new job gets, a
 * change with no current job, and re-profiling the shown job.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/source/source.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/output_profile_choice.h"

namespace {

// Lets a JobPtr free a job made by NewJob through DeleteJob when it goes out of scope.
struct JobDeleter {
    void operator()(ConvertJob* job) const { DeleteJob(job); }
};
using JobPtr = std::unique_ptr<ConvertJob, JobDeleter>;

// A main window reduced to what the profile choice touches; the "Disable
// Video" box stores into the current job like the "Video" page's handler.
class FakeWindow : public ProfileChoiceHost {
public:
    FakeWindow()
    {
        profiles = new QComboBox(&form);
        profiles->setObjectName(QStringLiteral("OutputProfileComboBox"));
        audio = new QComboBox(&form);
        audio->setObjectName(QStringLiteral("AudioComboBox"));
        target = new QComboBox(&form);
        target->setObjectName(QStringLiteral("TargetComboBox"));
        dv = new QCheckBox(&form);
        dv->setObjectName(QStringLiteral("DVCheckBox"));
        // Writes into the job only when one is current; with none the toggle is still recorded, so
        // the order of "dv on" against the other calls shows when the filler touched the box.
        QObject::connect(dv, &QCheckBox::toggled, [this](bool on) {
            calls.push_back(on ? "dv on" : "dv off");
            if (current) current->video_disable = on ? 1 : 0;
        });
        InstallChoiceFillers(&form);
        FillProfileList(&form);
    }
    // The body runs before the `form` member is destroyed, so the fillers are removed while the
    // form still exists.
    ~FakeWindow() override { InstallChoiceFillers(nullptr); }

    // Exact name match; with several matches the last one stays selected, and with none the
    // selection does not change.
    void Select(const char* profile_name)
    {
        for (int i = 0; i < profiles->count(); ++i)
            if (std::string(ItemProfile(profiles, i)->name) == profile_name) profiles->setCurrentIndex(i);
    }

    QWidget* ProfileForm() override { return &form; }
    const char* OutputFolder() override { return folder.c_str(); }
    ConvertJob* GetCurrentJob() override { return current; }
    void UpdateJobRow(ConvertJob* job) override
    {
        calls.push_back("row " + std::string(job->profile_name) + " " + job->output_filename);
    }
    void LoadJobIntoControls(ConvertJob* job) override
    {
        calls.push_back("load " + std::string(job->profile_name));
        // Re-applies the named profile to the form; this is what re-enables `dv` and `target`
        // after a switch back to a video profile.
        PrepareProfileControls(&form, FindProfileByName(job->profile_name));
    }
    // One job: no other row writes its name.
    void KeepOutputNameFree(ConvertJob*) override {}

    QWidget form;
    QComboBox* profiles;
    QComboBox* audio;
    QComboBox* target;
    QCheckBox* dv;
    std::string folder = "/out";
    ConvertJob* current = nullptr;
    std::vector<std::string> calls;
};

// The url is the name with "file:" in front, e.g. "file:/clips/party.mpg".
SourceFile* NamedSource(const char* name)
{
    auto* src = new SourceFile{};
    src->ic = avformat_alloc_context();
    src->ic->url = av_strdup((std::string("file:") + name).c_str());
    return src;
}

JobPtr JobWithSource(const char* name)
{
    JobPtr job(NewJob());
    job->input_files[0] = NamedSource(name);
    job->input_file_count = 1;
    return job;
}

TEST(ProfileChoiceTest, AddedJobGetsTheSelectedProfileOrTheFirst)
{
    FakeWindow window;
    // With nothing selected the job gets the first profile; its output is "/out" joined to the
    // source stem "holiday.2006", which keeps its inner dot, plus ".mp4".
    window.profiles->setCurrentIndex(-1);
    JobPtr job = JobWithSource("/clips/holiday.2006.avi");
    ApplySelectedProfileToNewJob(&window.form, "/out", job.get());
    EXPECT_STREQ(job->profile_name, "iPod MPEG-4 Movie");
    EXPECT_STREQ(job->output_filename, "/out/holiday.2006.mp4");

    window.Select("DVD Video Format");
    JobPtr second = JobWithSource("/clips/party.mpg");
    // An empty folder gives a bare file name, "party.vob".
    ApplySelectedProfileToNewJob(&window.form, "", second.get());
    EXPECT_STREQ(second->profile_name, "DVD Video Format");
    EXPECT_STREQ(second->output_filename, "party.vob");
}

TEST(ProfileChoiceTest, WithoutACurrentJobOnlyTheSelectionChanges)
{
    FakeWindow window;
    window.Select("WAV Format");
    OutputProfileComboBoxChange(window);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(window.audio->count(), 0);
}

TEST(ProfileChoiceTest, ChangeReprofilesTheShownJobAndShowsItAgain)
{
    FakeWindow window;
    JobPtr job = JobWithSource("/clips/holiday.avi");
    // The stem "party" comes from this output name, not from "holiday"; the folder comes from
    // OutputFolder, giving "/out/party.mp3".
    std::strcpy(job->output_filename, "/mine/party.mpg");
    window.current = job.get();

    window.Select("MP3 - MPEG Layer-3 Audio");
    OutputProfileComboBoxChange(window);
    // The filler checks "Disable Video" while the job is current, so the
    // job's video goes off before the preset runs.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"dv on", "row MP3 - MPEG Layer-3 Audio /out/party.mp3",
                                                      "load MP3 - MPEG Layer-3 Audio"}));
    EXPECT_EQ(job->video_disable, 1);
    EXPECT_EQ(window.audio->count(), 5);

    window.calls.clear();
    window.Select("DVD Video Format");
    OutputProfileComboBoxChange(window);
    EXPECT_EQ(job->video_disable, 0);  // a video profile turns video on again
    EXPECT_TRUE(window.dv->isEnabled());
    EXPECT_TRUE(window.target->isEnabled());
    EXPECT_STREQ(job->output_filename, "/out/party.vob");
    EXPECT_EQ(window.calls.back(), "load DVD Video Format");
}

}  // namespace
