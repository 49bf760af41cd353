#pragma once

#include "base/Strings.h"
#include "controls/Control.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

// The single-line edit.
class TEdit : public QLineEdit, public TControl
{
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent, const QString& name = QString());

    QString Text() const { return text(); }
    void SetText(const QString& value) { setText(value); }
};

class TMemo;

// The lines of a memo, read and changed in place in the memo's text.
class TMemoStrings : public TStrings
{
public:
    explicit TMemoStrings(QPlainTextEdit* edit) : FEdit(edit) {}

    int Count() const override;
    QString Get(int index) const override;
    void Put(int index, const QString& text) override;
    void Insert(int index, const QString& text) override;
    void Delete(int index) override;
    void Clear() override;
    void SetText(const QString& text) override;

private:
    void CheckIndex(int index, int count) const;
    void KeepLines(int count);

    QPlainTextEdit* FEdit;
};

// The framework's memo: Tab and Shift+Tab move the focus on, as in any other
// control, and Alt with a key is left to the window (it types nothing).
class TMemo : public QPlainTextEdit, public TControl
{
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent, const QString& name = QString());

    TStrings& Lines() { return FLines; }
    const TStrings& Lines() const { return FLines; }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TMemoStrings FLines;
};
