// Fills the main window's drop-down lists: the profile list, every container
// and target at creation, and per profile category the option editor's
// choice lists (from engine/job/choice_lists.h). Controls are found by their
// object names under the main window. A refill never selects an item by
// itself and runs no change handler. UI thread only.
#pragma once

#include <QMetaType>
#include <QString>

#include "engine/job/choice_lists.h"
#include "engine/job/output_profiles.h"

class QComboBox;
class QWidget;

// Values attached to the items (Qt::UserRole), valid as long as the process.
Q_DECLARE_METATYPE(const OutputProfile*)
Q_DECLARE_METATYPE(const AVOutputFormat*)
Q_DECLARE_METATYPE(const AVCodec*)

const OutputProfile* ItemProfile(const QComboBox* box, int index);
const AVOutputFormat* ItemMuxer(const QComboBox* box, int index);
const AVCodec* ItemCodec(const QComboBox* box, int index);
double ItemFrameRate(const QComboBox* box, int index);     // 0 when none
QString ItemFrameSize(const QComboBox* box, int index);    // size text for the size parser
int ItemInt(const QComboBox* box, int index, int fallback);  // channels, pixel format

// At the main window's creation, in this order.
void FillProfileList(QWidget* form);
void FillFormatAndTargetLists(QWidget* form);

// Makes the target list and "Disable Video" usable, then refills the lists of
// the profile's category.
void PrepareProfileControls(QWidget* form, const OutputProfile* profile);

// Whether the profile's category fills the target list (and leaves it
// enabled).
bool ProfileOffersTargets(const OutputProfile* profile);

// The category fillers; the profile is not read (a category's profiles share
// its lists).
void FillCategoryChoices(QWidget* form, ChoiceCategory category);
void FillMpeg1Choices(QWidget* form, const OutputProfile* profile);
void FillMpeg2Choices(QWidget* form, const OutputProfile* profile);
void FillAviChoices(QWidget* form, const OutputProfile* profile);
void FillRealMediaChoices(QWidget* form, const OutputProfile* profile);
void FillMpeg4Choices(QWidget* form, const OutputProfile* profile);
void FillAudioChoices(QWidget* form, const OutputProfile* profile);
void FillWavChoices(QWidget* form, const OutputProfile* profile);

// Makes every profile's fill_choices fill this window's lists; nullptr (the
// window going away) makes them do nothing again.
void InstallChoiceFillers(QWidget* form);

// The profile of the selected item of OutputProfileComboBox; the first
// profile when nothing is selected or the item carries none. Never null.
const OutputProfile* GetSelectedProfile(QWidget* form);
