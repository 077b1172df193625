/*
 * Builds the skin chooser and its entry point. The constructor lays out a list and a Close button,
 * then fills the list from the table, stopping at the first null name; each item keeps its table
 * row. Clicking an item applies that row's skin and saves its name at once. Skin1Click keeps the
 * table alive for the dialog's whole modal run.
 */
#include "mainwindow/dialogs/sel_skin_form.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVariant>

TKIVOSelSkinForm::TKIVOSelSkinForm(QWidget* owner, const SkinTableEntry* skins, const SkinContext& context)
    : QDialog(owner), Skins(skins), context_(context)
{
    setObjectName(QStringLiteral("KIVOSelSkinForm"));
    setWindowTitle(QStringLiteral("Select Skin ..."));
    setFixedSize(187, 359);

    auto* label = new QLabel(QStringLiteral("Skin List:"), this);
    label->setGeometry(17, 10, 153, 20);

    SkinListBox = new QListWidget(this);
    SkinListBox->setObjectName(QStringLiteral("SkinListBox"));
    SkinListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    SkinListBox->setGeometry(17, 34, 153, 265);

    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(56, 314, 75, 28);

    connect(SkinListBox, &QListWidget::itemClicked, this, [this] { SkinListBoxListBoxClick(); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

TKIVOSelSkinForm::~TKIVOSelSkinForm() = default;

void TKIVOSelSkinForm::FormCreate()
{
    // Table order, each item carrying its row; the current skin is not marked.
    for (int row = 0; Skins && Skins[row].Name; ++row) {
        auto* item = new QListWidgetItem(QString::fromUtf8(Skins[row].Name), SkinListBox);
        item->setData(Qt::UserRole, row);
    }
    // Nothing is selected at first, so no skin is applied until the user clicks an item.
    SkinListBox->setCurrentRow(-1);
    SkinListBox->clearSelection();
}

void TKIVOSelSkinForm::SkinListBoxListBoxClick()
{
    const QList<QListWidgetItem*> selected = SkinListBox->selectedItems();
    if (selected.isEmpty()) return;
    const SkinTableEntry& entry = Skins[selected.first()->data(Qt::UserRole).toInt()];
    // An entry without skin data is skipped entirely, and its name is not saved either.
    if (!entry.Skin) return;
    // Without a skin data store nothing is loaded, but the name is still saved.
    if (context_.skin_data) context_.skin_data->LoadCompressedStoredSkin(entry.Skin);
    SaveSkinName(context_, entry.Name);
}

void Skin1Click(QWidget* owner, const SkinContext& context)
{
    // The table lives in this stack frame, which outlasts the modal exec, as the dialog requires.
    SkinTable table;
    BuildSkinTable(table);
    auto* form = new TKIVOSelSkinForm(owner, table, context);
    form->exec();
    delete form;
}
