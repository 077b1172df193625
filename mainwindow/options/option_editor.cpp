#include "mainwindow/options/option_editor.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <cstring>

#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/kivo_video_form.h"
#include "mainwindow/options/advance_video_page.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/codec1_page.h"
#include "mainwindow/options/codec2_page.h"
#include "mainwindow/options/codec3_page.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_host.h"
#include "mainwindow/options/option_page.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/focus_exit_dispatcher.h"
#include "mainwindow/widgets/skin_combo_box.h"

namespace {

class FormOptionHost : public OptionHost {
public:
    explicit FormOptionHost(TKIVOVideoForm* form) : form_(form) {}

    ConvertJob* GetCurrentJob() override { return form_->GetCurrentJob(); }
    void UpdateJobRow(ConvertJob* job) override { form_->UpdateJobRow(job); }
    void LoadJobIntoControls(ConvertJob* job) override { form_->LoadJobIntoControls(job); }
    void KeepOutputNameFree(ConvertJob* job) override { form_->KeepOutputNameFree(job); }
    MessagePresenter* Messages() override { return form_->Messages(); }
    QWidget* Form() override { return form_; }

private:
    TKIVOVideoForm* form_;
};

}  // namespace

std::unique_ptr<OptionHost> MakeFormOptionHost(TKIVOVideoForm* form) { return std::make_unique<FormOptionHost>(form); }

OptionEditor::OptionEditor(OptionHost& host, QTabWidget* page_control, TbsSkinComboBox* profile_box, QWidget* form)
    : host_(host), profile_box_(profile_box), form_(form)
{
    pages_ = {new GenerialPage(host), new VideoPage(host),  new AudioPage(host), new AdvanceVideoPage(host),
              new Codec1Page(host),   new Codec2Page(host), new Codec3Page(host)};
    for (OptionPage* page : pages_) page_control->addTab(page, page->Caption());
    page_control->setCurrentIndex(0);
}

void OptionEditor::LoadPages(const ConvertJob& job)
{
    FocusExitDispatcher::Suspend no_exits;

    // The profile first: its fillers refill the lists the pages select in.
    if (profile_box_) {
        profile_box_->SetItemIndex(-1);
        for (int i = 0; i < profile_box_->ItemCount(); ++i) {
            const OutputProfile* profile = ItemProfile(profile_box_, i);
            if (profile && profile->name && std::strcmp(profile->name, job.profile_name) == 0) {
                profile_box_->SetItemIndex(i);
                PrepareProfileControls(form_, profile);
                break;
            }
        }
    }
    for (OptionPage* page : pages_) page->Load(job);
    for (OptionPage* page : pages_) page->Binder().SyncPairs();
}

void EnableControlTree(QWidget* container, bool enabled)
{
    if (!container) return;
    FocusExitDispatcher::Suspend no_exits;
    for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->setEnabled(enabled);
        EnableControlTree(child, enabled);
    }
}

namespace {

// The text field of the page control that the user is typing into (changed
// since it was last shown or set), or nullptr.
QLineEdit* FieldBeingTyped(const QWidget* pages)
{
    QWidget* focus = QApplication::focusWidget();
    if (!pages || !focus || !pages->isAncestorOf(focus)) return nullptr;
    auto* field = qobject_cast<QLineEdit*>(focus);
    // A spin edit's or combo box's own field.
    if (!field) field = focus->findChild<QLineEdit*>();
    return field && field->isModified() ? field : nullptr;
}

}  // namespace

void TKIVOVideoForm::LoadJobIntoControls(ConvertJob* job)
{
    if (!job) return;
    // Shown again, the job keeps what is being typed into one of its fields,
    // not yet stored: the field's exit stores it when the user leaves it.
    QPointer<QLineEdit> typing = job == CurrentJob ? FieldBeingTyped(OutputPageControl) : nullptr;
    const QString typed = typing ? typing->text() : QString();
    const int cursor = typing ? typing->cursorPosition() : 0;
    // No handler that the loading sets off stores anything.
    CurrentJob = nullptr;
    if (option_editor_) option_editor_->LoadPages(*job);
    CurrentJob = job;
    if (typing && typing->text() != typed) {
        typing->setText(typed);
        typing->setModified(true);
        typing->setCursorPosition(cursor);
    }
    // The loading enables lists that stay disabled while the job converts.
    UpdateOutputChoiceStates();
}
