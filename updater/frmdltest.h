#pragma once

#include <QNetworkAccessManager>
#include <QWidget>

#include "contract.h"
#include "instancechannel.h"

class DownloadControl;
class Form1;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

// The updater window. Its loading runs the whole update check (single instance, closing a
// running player, installed and published versions, the verdict); afterwards the user picks the
// program or the database and "开 始" backs up the installed file and has `DL` download the new
// one, reporting in the status line `Label5`, the progress label `lblProg` and the log `lstOut`.
class frmDLTest : public QWidget {
    Q_OBJECT
public:
    explicit frmDLTest(Form1* splash, QWidget* parent = nullptr);

    // The window's Load, in order; ends the updater itself on its refusals. Its steps go on in
    // the event loop while a running copy is asked something; loaded() comes at the end (at
    // once, within this call, when nobody had to be asked).
    void load();
    // Offers to put the backup back after a failed download, and does it on Yes.
    void ruturnexe(const QString& description);

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* lblProg = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QCheckBox* Check1 = nullptr;
    DownloadControl* DL = nullptr;
    QComboBox* cboURL = nullptr;
    QPushButton* cmdBegin = nullptr;
    QPushButton* cmdCancel = nullptr;
    QListWidget* lstOut = nullptr;

Q_SIGNALS:
    // The update check is done and the window may show.
    void loaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void checkVersions();
    void cmdBeginClick();
    void downloadComplete(qint32 bytes);
    void downloadError(qint32 code);
    bool backUp(bool program);
    void addlog(const QString& text);
    void setStatus(const QString& text);
    void raiseFromSecondCopy();

    Form1* splash_;
    QNetworkAccessManager network_;
    zuno::InstanceChannel instance_{zuno::kUpdaterProgram};
    qint16 completions_ = 0;
    // The versions the server announced; each download must be signed as its own.
    QString publishedProgram_;
    QString publishedDatabase_;
};
