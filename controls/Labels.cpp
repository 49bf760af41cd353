/*
 * Builds plain-text labels that keep the caption exactly as given and display its DisplayLines
 * form; TSkinLabel differs from TLabel only in wrapping its text.
 */
#include "controls/Labels.h"

TLabel::TLabel(QWidget* parent, const QString& name) : QLabel(parent), TControl(this, name)
{
    // A caption is text: a message holding '<' or '&' shows as it is.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption)
{
    // The raw caption is kept so Caption returns it unchanged, whatever DisplayLines makes of it.
    FCaption = caption;
    setText(DisplayLines(caption));
}

void TSkinLabel::SetCaption(const QString& caption)
{
    FCaption = caption;
    setText(DisplayLines(caption));
}

TSkinLabel::TSkinLabel(QWidget* parent, const QString& name) : QLabel(parent), TControl(this, name)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}
