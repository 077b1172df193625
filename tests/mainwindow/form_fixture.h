// A main window for tests: message boxes recorded, the open dialog replaced
// by a list of files the test chooses.
#pragma once

#include <QCloseEvent>
#include <QStringList>
#include <QTreeWidget>
#include <memory>
#include <ostream>
#include <string>

#include "mainwindow/kivo_video_form.h"
#include "media.h"
#include "platform/qt_settings_store.h"
#include "platform/settings_store.h"
#include "recording_presenter.h"

class TestVideoForm : public TKIVOVideoForm {
public:
    TestVideoForm() { SetMessagePresenter(&presenter); }
    ~TestVideoForm() override { SetMessagePresenter(nullptr); }

    RecordingPresenter presenter;
    int closes_accepted = 0;  // close events the window let through
    QStringList dialog_files;  // what the open dialog "returns"
    int dialog_runs = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        TKIVOVideoForm::closeEvent(event);
        if (event->isAccepted()) ++closes_accepted;
    }

    QStringList RunOpenVideoDialog() override
    {
        ++dialog_runs;
        return dialog_files;
    }
};

inline QString Media(const char* name) { return QString::fromStdString(MediaPath(name)); }

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(QStringLiteral(", ")).toStdString(); }

// The skin the next window starts with, as a stored setting; no skin name is
// left behind.
class StartSkin {
public:
    explicit StartSkin(const char* name) { QtSettingsStore().WriteText(kSkinNameValue, name); }
    ~StartSkin() { QtSettingsStore().WriteText(kSkinNameValue, ""); }
    StartSkin(const StartSkin&) = delete;
    StartSkin& operator=(const StartSkin&) = delete;
};
