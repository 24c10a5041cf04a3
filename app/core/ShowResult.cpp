/*
 * Asks for the warning text on success and the error text on failure, and shows it if there is
 * one.
 */
#include "app/core/ShowResult.h"

#include "platform/qt/UiServices.h"
#include "texts/ResultMessage.h"

void ShowResult(const Result& result) {
    const ResultMessage m = result ? PlayerWarning(result) : PlayerMessage(result);
    if (!m.shown)
        return;
    if (m.app)
        Ui().AppMessageBox(m.text);
    else
        Ui().MessageBox(Ui().MainWindow(), m.text, m.caption, m.type);
}
