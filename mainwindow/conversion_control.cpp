// The main window's side of a conversion run.
#include "engine/job.h"
#include "mainwindow/kivo_video_form.h"

bool TKIVOVideoForm::JobInUseByConversion(const ConvertJob* job) const { return job->state == kJobConverting; }

void TKIVOVideoForm::RowRemoved(int) {}
