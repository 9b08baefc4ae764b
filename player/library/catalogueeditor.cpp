#include "library/catalogueeditor.h"

#include <QCloseEvent>
#include <QScopedValueRollback>

#include "platform/messages.h"

CatalogueEditor::CatalogueEditor(const QString& databasePath, QWidget* parent)
    : QWidget(parent), databasePath_(databasePath) {}

// The notice's box runs its own event loop, where the window may be closed: it is destroyed only
// once the change has been reported, so the catalogue is reloaded all the same.
void CatalogueEditor::reportChange(const QString& text) {
    {
        const QScopedValueRollback<bool> open(reporting_, true);
        platform::notice(this, text);
    }
    Q_EMIT catalogueChanged();
    if (closedWhileReporting_) deleteLater();
}

void CatalogueEditor::closeEvent(QCloseEvent* event) {
    if (reporting_) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        closedWhileReporting_ = true;
    }
    Q_EMIT closed();
    event->accept();
}
