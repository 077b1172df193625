// The option editor of the main window: the seven pages in OutputPageControl,
// showing a job in all of them (LoadJobIntoControls's steps) and enabling
// their contents (EnableControlTree). UI thread only. The editor never holds
// the current job: the main window does, and sets it to none while a job is
// being loaded so that no handler stores.
#pragma once

#include <memory>
#include <vector>

#include "engine/job/job.h"

class OptionHost;
class OptionPage;
class QTabWidget;
class QWidget;
class TbsSkinComboBox;
class TKIVOVideoForm;

class OptionEditor {
public:
    // Creates the pages "Generial", "Video", "Audio", "Advance Video",
    // "Codec 1", "Codec 2", "Codec 3" as the tabs of page_control, the first
    // one current. profile_box is OutputProfileComboBox; form holds every
    // list the profile's fillers refill.
    OptionEditor(OptionHost& host, QTabWidget* page_control, TbsSkinComboBox* profile_box, QWidget* form);

    const std::vector<OptionPage*>& Pages() const { return pages_; }
    template <typename T>
    T* Page() const
    {
        for (OptionPage* page : pages_)
            if (auto* p = qobject_cast<T*>(page)) return p;
        return nullptr;
    }

    // Shows job in the profile box and in every page: selects the job's
    // profile and refills the choice lists (nothing when no profile has the
    // job's name), loads every page, then enables each paired edit exactly
    // when its box is checked. No control exits meanwhile. Call it with no
    // current job; the job is not changed.
    void LoadPages(const ConvertJob& job);

private:
    OptionHost& host_;
    TbsSkinComboBox* profile_box_;
    QWidget* form_;
    std::vector<OptionPage*> pages_;
};

// Sets every control inside container, at any depth, to enabled; the
// container itself keeps its state. No control exits meanwhile.
void EnableControlTree(QWidget* container, bool enabled);

// The main window as the pages' host.
std::unique_ptr<OptionHost> MakeFormOptionHost(TKIVOVideoForm* form);
