// An OptionHost for page tests: the current job is whatever the test sets,
// messages are recorded, row redraws and reloads are counted.
#pragma once

#include <QWidget>

#include "engine/job/job.h"
#include "mainwindow/options/option_host.h"
#include "recording_presenter.h"

class FakeOptionHost : public OptionHost {
public:
    ConvertJob* GetCurrentJob() override { return current; }
    void UpdateJobRow(ConvertJob* job) override { row_updates.push_back(job); }
    void LoadJobIntoControls(ConvertJob* job) override { reloads.push_back(job); }
    void KeepOutputNameFree(ConvertJob* job) override { name_checks.push_back(job); }
    MessagePresenter* Messages() override { return &presenter; }
    QWidget* Form() override { return &form; }

    ConvertJob* current = nullptr;
    RecordingPresenter presenter;
    std::vector<ConvertJob*> row_updates;
    std::vector<ConvertJob*> reloads;
    std::vector<ConvertJob*> name_checks;
    QWidget form;
};

// A job made and freed by the test.
struct JobHolder {
    JobHolder() : job(NewJob()) {}
    ~JobHolder() { DeleteJob(job); }
    JobHolder(const JobHolder&) = delete;
    JobHolder& operator=(const JobHolder&) = delete;
    ConvertJob* operator->() const { return job; }
    ConvertJob* job;
};
