#pragma once

#include "controls/Controls.h"

// The main window: one button that runs the wallet creation job between the
// wait window and the final message, and the error list below it.
class TForm2 : public TForm
{
    Q_OBJECT
public:
    explicit TForm2(QObject* owner = nullptr);
    ~TForm2() override;

    TButton* Button1;
    TMemo* Memo1;

    void Button1Click(QObject* Sender);

signals:
    // Each failed insert of a run, as one line (FailureLine), when it is
    // added to the error list.
    void FailureListed(const QString& line);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FRunning = false;
};

extern TForm2* Form2;
