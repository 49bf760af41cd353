/*
 * Builds a modal dialog that reports one failed update of a data set and asks what to do about it.
 * The top panel shows the data set name, the kind of update and the error text; a grid in the
 * middle lists field values; a radio group of six actions with OK and Cancel fills the bottom.
 * HandleReconcileError creates the form, Fill loads it, ShowModal runs it, and ChosenAction turns
 * the modal result and the selected radio item into an Action before the form is destroyed. The
 * radio item index and Action are converted into each other by plain casts, both ways.
 */
#include "ui/ReconcileErrorForm.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

TReconcileErrorForm::TReconcileErrorForm(QObject* owner) : TForm(owner, QStringLiteral("ReconcileErrorForm"))
{
    SetCaption(QStringLiteral("Erreur de mise à jour"));
    SetBorderStyle(bsSizeable);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(520);
    SetClientHeight(360);
    SetConstraints({400, 300, 0, 0});

    DisableAlign();
    PanelTop = new TPanel(this, QStringLiteral("PanelTop"));
    PanelTop->SetBevelOuter(bvNone);
    PanelTop->SetBounds(0, 0, 520, 112);
    PanelTop->SetAlign(alTop);
    PanelBottom = new TPanel(this, QStringLiteral("PanelBottom"));
    PanelBottom->SetBevelOuter(bvNone);
    PanelBottom->SetBounds(0, 248, 520, 112);
    PanelBottom->SetAlign(alBottom);
    PanelFields = new TPanel(this, QStringLiteral("PanelFields"));
    PanelFields->SetBevelOuter(bvNone);
    // The middle panel fills the 136 pixels left between the two 112-pixel panels (112 + 136 + 112
    // = 360); alClient keeps it filling that gap as the window is resized.
    PanelFields->SetBounds(0, 112, 520, 136);
    PanelFields->SetAlign(alClient);

    const auto row = [this](const char* name, int top, const QString& caption) {
        auto* label = new TLabel(PanelTop, QString::fromLatin1(name));
        label->SetBounds(8, top, 130, 17);
        label->SetCaption(caption);
        return label;
    };
    // Value labels start at 144 and end at 512, leaving an 8-pixel margin in the 520-pixel width;
    // the right anchor stretches them with the window.
    const auto value = [this](const char* name, int top) {
        auto* label = new TLabel(PanelTop, QString::fromLatin1(name));
        label->SetBounds(144, top, 368, 17);
        label->SetAnchors(akLeft | akTop | akRight);
        return label;
    };
    LabelDataSet = row("LabelDataSet", 8, QStringLiteral("Données :"));
    DataSetName = value("DataSetName", 8);
    LabelUpdateType = row("LabelUpdateType", 30, QStringLiteral("Type de mise à jour :"));
    UpdateType = value("UpdateType", 30);
    LabelError = row("LabelError", 52, QStringLiteral("Message d'erreur :"));
    ErrorMessage = new TMemo(PanelTop, QStringLiteral("ErrorMessage"));
    // Spans 52 to 106, inside the 112-pixel top panel.
    ErrorMessage->SetBounds(144, 52, 368, 54);
    ErrorMessage->SetAnchors(akLeft | akTop | akRight);
    ErrorMessage->SetReadOnly(true);

    ActionGroup = new TRadioGroup(PanelBottom, QStringLiteral("ActionGroup"));
    ActionGroup->SetBounds(8, 4, 330, 100);
    ActionGroup->SetCaption(QStringLiteral("Action à mener"));
    ActionGroup->SetColumns(2);
    ActionGroup->SetItems({QStringLiteral("Ignorer"), QStringLiteral("Abandonner"),
                           QStringLiteral("Fusionner"), QStringLiteral("Corriger"), QStringLiteral("Annuler"),
                           QStringLiteral("Rafraîchir")});
    // Only a starting choice: Fill replaces it with the proposed action.
    ActionGroup->SetItemIndex(Skip);
    BtnOK = new TButton(PanelBottom, QStringLiteral("BtnOK"));
    BtnOK->SetBounds(352, 79, 75, 25);
    BtnOK->SetAnchors(akRight | akBottom);
    BtnOK->SetCaption(QStringLiteral("OK"));
    BtnOK->SetModalResult(mrOk);
    // Enter confirms the dialog with the selected action.
    BtnOK->setDefault(true);
    BtnCancel = new TButton(PanelBottom, QStringLiteral("BtnCancel"));
    BtnCancel->SetBounds(437, 79, 75, 25);
    BtnCancel->SetAnchors(akRight | akBottom);
    BtnCancel->SetCaption(QStringLiteral("Annuler"));
    BtnCancel->SetModalResult(mrCancel);
    EnableAlign();

    // The grid is not one of the aligned controls; the QVBoxLayout keeps it filling the panel with
    // 8-pixel side margins. It starts with no rows and Fill sets them.
    FieldGrid = new QTableWidget(0, 4, PanelFields);
    FieldGrid->setObjectName(QStringLiteral("FieldGrid"));
    FieldGrid->setHorizontalHeaderLabels({QStringLiteral("Champ"), QStringLiteral("Valeur modifiée"),
                                          QStringLiteral("Valeur d'origine"),
                                          QStringLiteral("Valeur en conflit")});
    FieldGrid->horizontalHeader()->setStretchLastSection(true);
    FieldGrid->verticalHeader()->hide();
    // Cells are for reading only; the operator acts through the radio group.
    FieldGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(PanelFields);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(FieldGrid);
}

QString TReconcileErrorForm::UpdateKindText(UpdateKind kind)
{
    switch (kind) {
    case Modify:
        return QStringLiteral("Modification");
    case Insert:
        return QStringLiteral("Insertion");
    case Delete:
        return QStringLiteral("Suppression");
    }
    // A value outside the three kinds shows as an empty update type.
    return QString();
}

void TReconcileErrorForm::Fill(const QString& dataSetName, UpdateKind updateKind, const QString& error,
                               Action proposed, const QList<Field>& fields)
{
    DataSetName->SetCaption(dataSetName);
    UpdateType->SetCaption(UpdateKindText(updateKind));
    ErrorMessage->setPlainText(error);
    ActionGroup->SetItemIndex(proposed);
    // The row count follows the list, so an empty list leaves an empty grid and a second Fill
    // drops or adds rows. The grid takes ownership of each new item.
    FieldGrid->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        const Field& f = fields[row];
        // Same order as the header labels: field, modified, original, conflicting.
        const QString cells[] = {f.Name, f.Modified, f.Original, f.Conflicting};
        for (int col = 0; col < 4; ++col)
            FieldGrid->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
}

TReconcileErrorForm::Action TReconcileErrorForm::ChosenAction() const
{
    // Any result but mrOk, e.g. Cancel with Fusionner selected, yields Abort, as does an index
    // below 0 when no item is selected.
    if (ModalResult() != mrOk || ActionGroup->ItemIndex() < 0)
        return Abort;
    return Action(ActionGroup->ItemIndex());
}

TReconcileErrorForm::Action TReconcileErrorForm::HandleReconcileError(const QString& dataSetName,
                                                                      UpdateKind updateKind,
                                                                      const QString& error, Action proposed,
                                                                      const QList<Field>& fields)
{
    // The unique_ptr destroys the form only after ChosenAction has read its result and selection.
    const std::unique_ptr<TReconcileErrorForm> form(new TReconcileErrorForm(nullptr));
    form->Fill(dataSetName, updateKind, error, proposed, fields);
    form->ShowModal();
    return form->ChosenAction();
}
