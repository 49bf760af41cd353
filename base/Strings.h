#pragma once

#include <QString>
#include <QStringList>

// The framework's list of texts. The wallet job appends its error lines to one
// (a memo's lines in the window, a plain list elsewhere); the connection keeps
// its settings in one as name=value lines.
class TStrings
{
public:
    virtual ~TStrings() = default;

    virtual int Count() const = 0;
    virtual QString Get(int index) const = 0;
    virtual void Put(int index, const QString& text) = 0;
    virtual void Insert(int index, const QString& text) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    int Add(const QString& text);
    QStringList ToList() const;
    QString Text() const; // lines joined with CR LF, each line ended
    // Replaces the lines by those of the text, broken at CR LF, CR or LF; a
    // break at the very end makes no empty last line.
    virtual void SetText(const QString& text);
    static QStringList SplitText(const QString& text);

    // name=value rules: names match without regard to case; the name is the
    // text before the first '='.
    QString Names(int index) const;
    int IndexOfName(const QString& name) const;
    QString Values(const QString& name) const;
    // Sets the value of the first line of that name; appends "name=value" when
    // there is none; an empty value removes the line instead.
    void SetValue(const QString& name, const QString& value);
};

class TStringList : public TStrings
{
public:
    TStringList() = default;
    explicit TStringList(QStringList lines) : FLines(std::move(lines)) {}

    int Count() const override { return int(FLines.size()); }
    QString Get(int index) const override { return FLines.at(index); }
    void Put(int index, const QString& text) override { FLines[index] = text; }
    void Insert(int index, const QString& text) override { FLines.insert(index, text); }
    void Delete(int index) override { FLines.removeAt(index); }
    void Clear() override { FLines.clear(); }

    const QStringList& Lines() const { return FLines; }

private:
    QStringList FLines;
};
