/*
 * Fills the main window's combo boxes, found by object name, with the profiles, containers,
 * encoders, targets, rates and other choices of an output category, and reads the chosen items'
 * data back. Every fill empties a box and then adds items without selecting one; plain boxes are
 * silenced with a signal blocker, while skinned boxes do the same through their own methods.
 * FillCategoryChoices is reached directly, through the per-category Fill wrappers, or through the
 * hook that InstallChoiceFillers sets. Only the profile list selects its first item. The item
 * readers return a fallback instead of failing when a box or item is missing.
 */
#include "mainwindow/choice_list_fillers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>

#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"

namespace {

// Searches the form's descendants for a combo box with that object name; gives nullptr for a null
// form, or when no such child exists, so every caller tests the result.
QComboBox* Box(QWidget* form, const char* name)
{
    return form ? form->findChild<QComboBox*>(QLatin1String(name)) : nullptr;
}

// The disable-video check box, looked up as a plain button so that both skinned and ordinary boxes
// match.
QAbstractButton* DisableVideoBox(QWidget* form)
{
    return form ? form->findChild<QAbstractButton*>(QStringLiteral("DVCheckBox")) : nullptr;
}

// Emptying keeps an editable box's text and selects nothing; no handler runs.
// The window's own boxes do that themselves; a plain box is handled here.
void EmptyBox(QComboBox* box)
{
    if (auto* skinned = qobject_cast<TbsSkinComboBox*>(box)) {
        skinned->ClearItems();
        return;
    }
    // Clearing would change the current index and emit signals; the blocker keeps them quiet until
    // return, covering the edit-text restore too.
    const QSignalBlocker block(box);
    const QString text = box->isEditable() ? box->currentText() : QString();
    box->clear();
    if (box->isEditable()) box->setEditText(text);
}

// QComboBox selects the first item added to an empty list; undo that so the
// list only offers values, and keep an editable box's text.
void AddItem(QComboBox* box, const QString& text, const QVariant& value = QVariant())
{
    if (auto* skinned = qobject_cast<TbsSkinComboBox*>(box)) {
        skinned->AddItem(text, value);
        return;
    }
    const QSignalBlocker block(box);
    // Only a box that had no selection can have one forced on it by addItem. For example, adding
    // "a" to an empty box makes index 0 current; it is set back to -1 and the typed text is
    // restored.
    const bool had_selection = box->currentIndex() >= 0;
    const QString edit_text = box->isEditable() ? box->currentText() : QString();
    box->addItem(text, value);
    if (!had_selection && box->currentIndex() >= 0) {
        box->setCurrentIndex(-1);
        if (box->isEditable()) box->setEditText(edit_text);
    }
}

// Returns fallback for a null box, for index -1 (nothing selected) or any index past the last
// item, and for item data that QVariant cannot convert to T.
template <typename T>
T ItemValue(const QComboBox* box, int index, T fallback)
{
    if (!box || index < 0 || index >= box->count()) return fallback;
    const QVariant value = box->itemData(index);
    return value.canConvert<T>() ? value.value<T>() : fallback;
}

void FillMuxers(QComboBox* box, const _Array<const AVOutputFormat*>& muxers)
{
    EmptyBox(box);
    for (int i = 0; i < muxers.Count; ++i)
        AddItem(box, QString::fromStdString(MuxerItemText(muxers.Items[i])), QVariant::fromValue(muxers.Items[i]));
}

void FillEncoders(QComboBox* box, const _Array<const AVCodec*>& encoders)
{
    EmptyBox(box);
    for (int i = 0; i < encoders.Count; ++i)
        AddItem(box, QString::fromUtf8(encoders.Items[i]->name), QVariant::fromValue(encoders.Items[i]));
}

void FillTexts(QComboBox* box, const char* const* texts, int count)
{
    EmptyBox(box);
    for (int i = 0; i < count; ++i) AddItem(box, QString::fromUtf8(texts[i]));
}

}  // namespace

const OutputProfile* ItemProfile(const QComboBox* box, int index)
{
    return ItemValue<const OutputProfile*>(box, index, nullptr);
}

const AVOutputFormat* ItemMuxer(const QComboBox* box, int index)
{
    return ItemValue<const AVOutputFormat*>(box, index, nullptr);
}

const AVCodec* ItemCodec(const QComboBox* box, int index)
{
    return ItemValue<const AVCodec*>(box, index, nullptr);
}

double ItemFrameRate(const QComboBox* box, int index)
{
    return ItemValue<double>(box, index, 0.0);
}

QString ItemFrameSize(const QComboBox* box, int index)
{
    return ItemValue<QString>(box, index, QString());
}

int ItemInt(const QComboBox* box, int index, int fallback)
{
    return ItemValue<int>(box, index, fallback);
}

void FillProfileList(QWidget* form)
{
    QComboBox* box = Box(form, "OutputProfileComboBox");
    if (!box) return;
    EmptyBox(box);
    // The profile table ends at the first entry whose name is null; each item carries its profile
    // pointer, which ItemProfile reads back.
    for (const OutputProfile* p = OutputProfiles; p->name; ++p)
        AddItem(box, QStringLiteral("%1 (*.%2)").arg(QString::fromUtf8(p->name), QString::fromUtf8(p->extension)),
                QVariant::fromValue(p));
    // The one list that selects its first item: new jobs get that profile.
    if (box->count() > 0) {
        if (auto* skinned = qobject_cast<TbsSkinComboBox*>(box))
            skinned->SetItemIndex(0);
        else
            box->setCurrentIndex(0);
    }
}

void FillFormatAndTargetLists(QWidget* form)
{
    if (QComboBox* box = Box(form, "VideoFormatComboBox")) {
        EmptyBox(box);
        for (const AVOutputFormat* muxer : ListMuxersByName())
            AddItem(box, QString::fromStdString(MuxerItemText(muxer)), QVariant::fromValue(muxer));
    }
    // Before any category is chosen, the target list offers all targets, and the codec and audio
    // lists stay empty until FillCategoryChoices fills them.
    if (QComboBox* box = Box(form, "TargetComboBox")) FillTexts(box, kAllTargets, 12);
    if (QComboBox* box = Box(form, "VideoCodecComboBox")) EmptyBox(box);
    if (QComboBox* box = Box(form, "AudioComboBox")) EmptyBox(box);
}

// Re-enables the target list and the disable-video box, which a previous category may have
// disabled, before the profile fills its own choices.
void PrepareProfileControls(QWidget* form, const OutputProfile* profile)
{
    if (QComboBox* box = Box(form, "TargetComboBox")) {
        box->setVisible(true);
        box->setEnabled(true);
    }
    if (QAbstractButton* dv = DisableVideoBox(form)) dv->setEnabled(true);
    if (profile && profile->fill_choices) profile->fill_choices(profile);
}

bool ProfileOffersTargets(const OutputProfile* profile)
{
    // False for a null profile and for categories without a target list.
    return profile && GetCategoryTraits(profile->category).targets != nullptr;
}

void FillCategoryChoices(QWidget* form, ChoiceCategory category)
{
    if (!form) return;
    const CategoryLists& lists = GetCategoryLists(category);
    const CategoryTraits& traits = GetCategoryTraits(category);

    if (QComboBox* box = Box(form, "VideoFormatComboBox")) FillMuxers(box, *lists.containers);

    if (QComboBox* box = Box(form, "TargetComboBox")) {
        if (traits.targets) {
            FillTexts(box, traits.targets, traits.target_count);  // stays enabled
        } else {
            // A category without targets keeps the box visible but disabled and empty.
            box->setVisible(true);
            box->setEnabled(false);
            EmptyBox(box);
        }
    }

    if (traits.disables_video) {
        // The box stays checked and locked until PrepareProfileControls enables it again; it is
        // never unchecked here.
        if (QAbstractButton* dv = DisableVideoBox(form)) {
            // Checking runs the box's handler, which disables video in the
            // editor's current job.
            if (auto* skinned = qobject_cast<TbsSkinCheckRadioBox*>(dv))
                skinned->SetChecked(true);
            else
                dv->setChecked(true);
            dv->setEnabled(false);
        }
    }

    if (QComboBox* box = Box(form, "VideoCodecComboBox")) FillEncoders(box, *lists.video_encoders);
    if (QComboBox* box = Box(form, "BitrateComboBox")) FillTexts(box, kVideoBitRates, 3);

    // Frame-rate items carry the rate as a double for ItemFrameRate, and frame-size items carry
    // the size text for ItemFrameSize; the channel and pixel-format items below carry ints for
    // ItemInt.
    if (QComboBox* box = Box(form, "FrameRateComboBox")) {
        EmptyBox(box);
        for (const FrameRateChoice& rate : kFrameRates)
            AddItem(box, QString::fromStdString(FrameRateItemText(rate)), QVariant(rate.rate));
    }
    if (QComboBox* box = Box(form, "FrameSizeComboBox")) {
        EmptyBox(box);
        for (const FrameSizeChoice& size : kFrameSizes)
            AddItem(box, QString::fromUtf8(size.text), QVariant(QString::fromUtf8(size.size)));
    }

    if (QComboBox* box = Box(form, "AudioComboBox")) FillEncoders(box, *lists.audio_encoders);
    if (QComboBox* box = Box(form, "AudioBitrateComboBox"))
        FillTexts(box, kAudioBitRates, traits.audio_bit_rate_count);
    if (QComboBox* box = Box(form, "SampleRateComboBox")) FillTexts(box, kSampleRates, 5);

    if (QComboBox* box = Box(form, "ChannelComboBox")) {
        EmptyBox(box);
        for (const IntChoice& channels : kChannelChoices)
            AddItem(box, QString::fromUtf8(channels.text), QVariant(channels.value));
    }
    if (QComboBox* box = Box(form, "PFComboBox")) {
        EmptyBox(box);
        for (const IntChoice& format : PixelFormatChoices())
            AddItem(box, QString::fromUtf8(format.text), QVariant(format.value));
    }
    if (QComboBox* box = Box(form, "MEComboBox")) FillTexts(box, kMotionEstimationNames, 6);
}

// Each wrapper ignores its profile and fills the lists of one fixed category.
void FillMpeg1Choices(QWidget* form, const OutputProfile*) { FillCategoryChoices(form, ChoiceCategory::kMpeg1); }
void FillMpeg2Choices(QWidget* form, const OutputProfile*) { FillCategoryChoices(form, ChoiceCategory::kMpeg2); }
void FillAviChoices(QWidget* form, const OutputProfile*) { FillCategoryChoices(form, ChoiceCategory::kAvi); }
void FillRealMediaChoices(QWidget* form, const OutputProfile*)
{
    FillCategoryChoices(form, ChoiceCategory::kRealMedia);
}
void FillMpeg4Choices(QWidget* form, const OutputProfile*) { FillCategoryChoices(form, ChoiceCategory::kMpeg4); }
void FillAudioChoices(QWidget* form, const OutputProfile*) { FillCategoryChoices(form, ChoiceCategory::kAudio); }
void FillWavChoices(QWidget* form, const OutputProfile*) { FillCategoryChoices(form, ChoiceCategory::kWav); }

void InstallChoiceFillers(QWidget* form)
{
    // A null form removes the hook, so later category changes fill nothing.
    if (!form) {
        SetChoiceFillerHook(nullptr);
        return;
    }
    // A guarded pointer: a window destroyed without uninstalling is never
    // reached.
    QPointer<QWidget> guarded(form);
    // The hook ignores the profile it is given and fills the lists of the category alone.
    SetChoiceFillerHook([guarded](ChoiceCategory category, const OutputProfile*) {
        if (guarded) FillCategoryChoices(guarded.data(), category);
    });
}

const OutputProfile* GetSelectedProfile(QWidget* form)
{
    QComboBox* box = Box(form, "OutputProfileComboBox");
    // Falls back to the first profile when the box is missing, when nothing is selected, or when
    // the item holds no profile, so callers never get nullptr. A skinned box reports its index
    // through ItemIndex rather than through currentIndex.
    if (!box) return &OutputProfiles[0];
    auto* skinned = qobject_cast<TbsSkinComboBox*>(box);
    const OutputProfile* profile = ItemProfile(box, skinned ? skinned->ItemIndex() : box->currentIndex());
    return profile ? profile : &OutputProfiles[0];
}
