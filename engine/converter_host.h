// ConverterHost: what the conversion thread needs of the main window: the
// job list's rows, the overall gauge and the status line. The main window
// implements it; tests fake it. Every operation runs on the UI thread only
// (the thread reaches them through synchronised calls).
#pragma once

#include "engine/job/job.h"

// Row images of the job list.
constexpr int kRowImageIdle = 61;        // idle or finished
constexpr int kRowImageConverting = 47;  // first of the converting animation
constexpr int kRowImageFrames = 8;       // 47 .. 54

class ConverterHost {
public:
    virtual ~ConverterHost() = default;

    // --- the job list (VideoListView)
    virtual int RowCount() const = 0;
    virtual bool RowChecked(int row) const = 0;
    // The row's job, or nullptr when the row's data holds none.
    virtual ConvertJob* RowJob(int row) const = 0;
    // row: the job's ConvertJob.list_item.
    virtual void SetRowImage(void* row, int image) = 0;
    virtual void RedrawRow(void* row) = 0;
    // The job's source was opened and described anew (it changed on disk
    // since it was added): its row, and the pages when it is shown, show it
    // as it is now.
    virtual void SourceDescribedAgain(ConvertJob* /*job*/) {}

    // --- the overall gauge (MainGauge)
    virtual void SetGaugeMaxValue(int value) = 0;
    virtual void SetGaugeMinValue(int value) = 0;
    virtual void SetGaugeValue(int value) = 0;
    virtual void SetGaugeShowPercent(bool on) = 0;
    virtual void SetGaugeShowProgressText(bool on) = 0;
    virtual void SetGaugeProgressText(const char* text) = 0;

    // --- the status line (TotalStatusPanel)
    // color: 0x00BBGGRR.
    virtual void SetStatusFontColor(int color) = 0;
    virtual void SetStatusCaption(const char* text) = 0;

    // Called before job is read for its run: what the user has given for it
    // and the window has not stored yet (a field still being typed into) is
    // stored now, or refused as leaving the field would refuse it.
    virtual void StorePendingEdits(ConvertJob* job) { (void)job; }

    // A window colour (0x00BBGGRR, or negative for a system colour) as RGB
    // (0x00BBGGRR, red in the low byte); system colours are the window's.
    virtual int ColorToRGB(int color) const = 0;
};
