// The main window's part in skins, settings and output profiles: the
// start-up skin and output folder, the profile and choice lists, the profile
// change handler, "Change Skin ..." and "Choose default output directory".
// UI thread only.
#include <QComboBox>
#include <QTreeWidget>

#include "engine/job/job.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/dialogs/sel_skin_form.h"
#include "mainwindow/kivo_video_form.h"
#include "mainwindow/output_folder.h"
#include "mainwindow/output_profile_choice.h"
#include "mainwindow/skins/skins.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "platform/qt_settings_store.h"

namespace {

// What the profile change handler needs of the window.
class FormProfileHost : public ProfileChoiceHost {
public:
    explicit FormProfileHost(TKIVOVideoForm* form) : form_(form) {}

    QWidget* ProfileForm() override { return form_; }
    const char* OutputFolder() override { return form_->DefaultOutputFolder.get(); }
    ConvertJob* GetCurrentJob() override { return form_->GetCurrentJob(); }
    void UpdateJobRow(ConvertJob* job) override { form_->UpdateJobRow(job); }
    void LoadJobIntoControls(ConvertJob* job) override { form_->LoadJobIntoControls(job); }
    void KeepOutputNameFree(ConvertJob* job) override { form_->KeepOutputNameFree(job); }

private:
    TKIVOVideoForm* form_;
};

}  // namespace

void TKIVOVideoForm::LoadStartSkin()
{
    settings_ = std::make_unique<QtSettingsStore>();
    LoadSkin({&bsSkinData1, settings_.get(), &GaugeSkinName});
}

void TKIVOVideoForm::LoadSettingsAndProfiles()
{
    LoadOutputFolder(*settings_, DefaultOutputFolder.get(), kOutputFolderSize);

    profile_host_ = std::make_unique<FormProfileHost>(this);
    InstallChoiceFillers(this);
    FillProfileList(this);
    FillFormatAndTargetLists(this);
    OutputProfileComboBox->OnChange = [this] { OutputProfileComboBoxChange(); };
}

void TKIVOVideoForm::ReleaseProfileChoice()
{
    if (OutputProfileComboBox) OutputProfileComboBox->OnChange = nullptr;
    InstallChoiceFillers(nullptr);
}

void TKIVOVideoForm::ApplyNewJobProfile(ConvertJob* job)
{
    ApplySelectedProfileToNewJob(this, DefaultOutputFolder.get(), job);
}

void TKIVOVideoForm::OutputProfileComboBoxChange()
{
    // The list is disabled for the job that converts; should a pick reach
    // here all the same, the box shows the job's profile again.
    if (CurrentJob && JobInUseByConversion(CurrentJob)) {
        LoadJobIntoControls(CurrentJob);
        return;
    }
    if (profile_host_) ::OutputProfileComboBoxChange(*profile_host_);
}

void TKIVOVideoForm::Skin1Click()
{
    ::Skin1Click(this, {&bsSkinData1, settings_.get(), &GaugeSkinName});
    VideoListView->viewport()->update();  // the row gauges follow GaugeSkinName
    // A window at its default size takes the new skin's default size, as it
    // would have at a start in that skin.
    ApplyDefaultSize();
}

void TKIVOVideoForm::Chooseoutputfilename1Click()
{
    ::Chooseoutputfilename1Click(this, *settings_, DefaultOutputFolder.get(), kOutputFolderSize, presenter_);
}
