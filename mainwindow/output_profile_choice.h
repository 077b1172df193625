// The profile choice of the main window: applying the selected profile to a
// job that is added, and the change handler of OutputProfileComboBox, which
// re-profiles the job shown in the option editor. UI thread only.
#pragma once

#include "engine/job/job.h"
#include "engine/job/output_profiles.h"

class QWidget;

// What the change handler needs of the main window.
class ProfileChoiceHost {
public:
    virtual ~ProfileChoiceHost() = default;
    virtual QWidget* ProfileForm() = 0;             // holds the combo boxes
    virtual const char* OutputFolder() = 0;         // DefaultOutputFolder
    virtual ConvertJob* GetCurrentJob() = 0;
    virtual void UpdateJobRow(ConvertJob* job) = 0;
    virtual void LoadJobIntoControls(ConvertJob* job) = 0;
    // Numbers the job's output name when another row writes it already.
    virtual void KeepOutputNameFree(ConvertJob* job) = 0;
};

// A job just added: the selected profile (or the first one), then its output
// name in the default folder.
void ApplySelectedProfileToNewJob(QWidget* form, const char* default_output_folder, ConvertJob* job);

// OutputProfileComboBox changed by the user. Without a current job nothing
// happens (the selection then only decides the profile of jobs added later).
void OutputProfileComboBoxChange(ProfileChoiceHost& host);
