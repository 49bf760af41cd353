#pragma once

#include "controls/Controls.h"

#include <QList>
#include <QString>

class QTableWidget;

// The dialog "Erreur de mise à jour": shown when a change cached in a dataset
// could not be applied, it gives the kind of update, the error and the fields
// involved, and asks what to do with that change.
//
// The enumerations keep the order of the dataset layer's update kinds and
// reconcile actions, so a caller converts by value.
class TReconcileErrorForm : public TForm
{
    Q_OBJECT
public:
    enum UpdateKind { Modify, Insert, Delete };
    enum Action { Skip, Abort, Merge, Correct, Cancel, Refresh };

    struct Field
    {
        QString Name;
        QString Modified;
        QString Original;
        QString Conflicting;
    };

    explicit TReconcileErrorForm(QObject* owner = nullptr);

    TPanel* PanelTop;
    TLabel* LabelDataSet;
    TLabel* DataSetName;
    TLabel* LabelUpdateType;
    TLabel* UpdateType;
    TLabel* LabelError;
    TMemo* ErrorMessage;
    TPanel* PanelFields;
    QTableWidget* FieldGrid;
    TPanel* PanelBottom;
    TRadioGroup* ActionGroup;
    TButton* BtnOK;
    TButton* BtnCancel;

    void Fill(const QString& dataSetName, UpdateKind updateKind, const QString& error, Action proposed,
              const QList<Field>& fields);
    // The action of the closed dialog: the chosen one after OK, Abort otherwise.
    Action ChosenAction() const;

    // Shows the dialog modally for one failed update and gives the action chosen.
    static Action HandleReconcileError(const QString& dataSetName, UpdateKind updateKind,
                                       const QString& error, Action proposed,
                                       const QList<Field>& fields = {});

    static QString UpdateKindText(UpdateKind kind);
};
