// Option page "Generial": the output file name and container format, the
// time window (start offset, duration or "Full Time"), the output size limit
// and the four metadata texts of the current job. UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class QPushButton;
class TbsSkinSaveFileEdit;

class GenerialPage : public OptionPage {
    Q_OBJECT
public:
    explicit GenerialPage(OptionHost& host, QWidget* parent = nullptr);

    void Load(const ConvertJob& job) override;
    // Shows the job's output name and format only (part of Load). Call it
    // with no current job.
    void ShowOutput(const ConvertJob& job);

    // Handlers with rules of their own; the rows' handlers are the binder's.
    void FullTimeCheckRadioBoxClick();
    void TimeStampTimeEditExit();
    void VideoFormatComboBoxChange();
    void VideoFormatComboBoxExit();
    void OutputVideoFileEditExit();

    TbsSkinTimeEdit* StartTimeEdit;
    TbsSkinTimeEdit* DurationTimeEdit;
    TbsSkinCheckRadioBox* StartTimeCheckBox;
    TbsSkinCheckRadioBox* DurationCheckBox;
    TbsSkinCheckRadioBox* FullTimeCheckRadioBox;
    TbsSkinEdit* TitileEdit;
    TbsSkinTimeEdit* TimeStampTimeEdit;
    TbsSkinEdit* AuthorEdit;
    TbsSkinSpinEdit* FSSpinEdit;
    TbsSkinCheckRadioBox* FSCheckBox;
    TbsSkinEdit* CommentEdit;
    TbsSkinComboBox* VideoFormatComboBox;
    TbsSkinEdit* CopyrightEdit;
    TbsSkinSaveFileEdit* OutputVideoFileEdit;
    // "Go to folder": its command belongs to the menus' unit, which connects it.
    QPushButton* GotoFolderBtn;
};

// The text TimeStampTimeEdit shows for a stored record timestamp (seconds
// since 1970): its local time of day, "00:00:00" for none.
QString TimeStampText(int64_t rec_timestamp);
