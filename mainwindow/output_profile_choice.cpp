#include "mainwindow/output_profile_choice.h"

#include "mainwindow/choice_list_fillers.h"

void ApplySelectedProfileToNewJob(QWidget* form, const char* default_output_folder, ConvertJob* job)
{
    const OutputProfile* profile = GetSelectedProfile(form);
    ApplyProfileToJob(default_output_folder, profile, job);
    MakeOutputFileName(default_output_folder, job, profile);
}

void OutputProfileComboBoxChange(ProfileChoiceHost& host)
{
    const OutputProfile* profile = GetSelectedProfile(host.ProfileForm());
    ConvertJob* job = host.GetCurrentJob();
    if (!job) return;
    // The job is still the editor's current one here, so an audio-only
    // category's filler disables its video through "Disable Video".
    PrepareProfileControls(host.ProfileForm(), profile);
    ApplyProfileToJob(host.OutputFolder(), profile, job);
    host.KeepOutputNameFree(job);
    host.UpdateJobRow(job);
    host.LoadJobIntoControls(job);
}
