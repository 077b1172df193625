// What the option pages need of the main window: the current job, the row
// redraw, the reload after a target, the message boxes and the window that
// owns dialogs. The main window implements it; tests use a fake. UI thread.
#pragma once

struct ConvertJob;
class MessagePresenter;
class QWidget;

class OptionHost {
public:
    virtual ~OptionHost() = default;
    // The job the pages show; nullptr when none and while a job is loaded.
    virtual ConvertJob* GetCurrentJob() = 0;
    // Rewrites the job's row of the job list.
    virtual void UpdateJobRow(ConvertJob* job) = 0;
    // Shows the job in every page again and makes it the current job.
    virtual void LoadJobIntoControls(ConvertJob* job) = 0;
    // Numbers the job's output name when another row writes it already.
    virtual void KeepOutputNameFree(ConvertJob* job) = 0;
    virtual MessagePresenter* Messages() = 0;
    // The main window: owner of dialogs, and where controls of other pages
    // are found by name.
    virtual QWidget* Form() = 0;
};
