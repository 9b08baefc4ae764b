#pragma once

#include <QString>
#include <QWidget>

// What the station and list editors share: the database they change, and how they report. After
// each change that went through, the success notice is shown and then catalogueChanged goes out,
// on which the main window reloads every picker of the program. Closing the window reports
// closed; the window is destroyed on close, but never while its notice is still open.
class CatalogueEditor : public QWidget {
    Q_OBJECT
public:
    // `databasePath`: the station database the window changes.
    explicit CatalogueEditor(const QString& databasePath, QWidget* parent = nullptr);

Q_SIGNALS:
    // A station or list was stored or deleted; emitted after the success notice was acknowledged.
    void catalogueChanged();
    // The user closed the window with its close box; it is destroyed right after.
    void closed();

protected:
    const QString& databasePath() const { return databasePath_; }
    // Shows the success notice `text`, then reports the change.
    void reportChange(const QString& text);
    void closeEvent(QCloseEvent* event) override;

private:
    const QString databasePath_;
    bool reporting_ = false;  // the success notice is open
    bool closedWhileReporting_ = false;
};
