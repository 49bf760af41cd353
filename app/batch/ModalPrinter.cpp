/*
 * Turns each intercepted modal window into text on stderr and an OK answer. TextOf picks the text
 * by the window's kind: a message box's text, the suite window's full message, else every
 * non-empty label joined. Install registers that behaviour with the modal seam.
 */
#include "app/batch/ModalPrinter.h"

#include "app/batch/Console.h"
#include "controls/ModalSeam.h"
#include "ui/ShowMessageForm.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

namespace ModalPrinter {

namespace {

QString withLineFeeds(QString text)
{
    // CR-LF is replaced first, so a pair becomes one LF rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

QString TextOf(const QDialog& dialog)
{
    if (const auto* box = qobject_cast<const QMessageBox*>(&dialog))
        return withLineFeeds(box->text());
    // Its long texts go to a panel, not to the label.
    if (const auto* window = qobject_cast<const TShowMessageForm*>(&dialog))
        return withLineFeeds(window->MessageText());
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return withLineFeeds(texts.join(u'\n'));
}

void Install()
{
    ModalSeam::setInterceptor([](QDialog& dialog) -> std::optional<int> {
        Console::Err(TextOf(dialog));
        // A message box answers with its button code, any other dialog with Accepted.
        if (qobject_cast<QMessageBox*>(&dialog))
            return int(QMessageBox::Ok);
        return int(QDialog::Accepted);
    });
}

} // namespace ModalPrinter
