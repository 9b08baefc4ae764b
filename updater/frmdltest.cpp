/*
 * Runs the updater's main window. After buildControls, load claims the single-copy slot and may
 * ask a running player to close; checkVersions then reads the installed versions, fetches the
 * published ones, fills the labels, closes the splash and emits loaded. Pressing begin backs up
 * the installed file, gives the download control its address, announced version and save folder,
 * and starts it. The control's signals feed the log list and status line. An error can restore the
 * backup, and a successful download may start the player and end the updater.
 */
#include "frmdltest.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "catalogmerge.h"
#include "catalogsettle.h"
#include "downloadcontrol.h"
#include "form1.h"
#include "messages.h"
#include "modcommon.h"
#include "pause.h"
#include "programfolder.h"
#include "sizetext.h"
#include "testscript.h"
#include "twips.h"
#include "updatefolder.h"
#include "updatepaths.h"
#include "versionfetch.h"
#include "versiontext.h"

// Used only for the warning logged when the player cannot be started.
Q_LOGGING_CATEGORY(lcWindow, "zunoradio.updater.frmdltest")

namespace {
// The vendor's instant-messaging contact named in the message for an unknown download error.
const QString kVendorContact = QStringLiteral("800604604");
// addlog counts this many rows as visible. The count is fixed and is not taken from the list's
// height.
constexpr int kVisibleLogLines = 17;
// The whole version check, both files together.
constexpr int kVersionCheckMs = 10000;
// The player may ask its user first, while the updater waits (painting) for its answer.
constexpr int kPlayerCloseMs = 120000;
// A second copy asks the first to come to the front.
constexpr int kRaiseMs = 3000;

// Version texts come from the server and ver.ini: every label shows its text as it is.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Places a label by its top-left corner and sizes it to its current text. A later text change
// needs another adjustSize, as setLabel and the Progress handler do.
QLabel* autoLabel(const QString& text, QWidget* parent, int left, int top) {
    auto* label = plainLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->move(twips::point(left, top));
    label->adjustSize();
    return label;
}

// What the user is told about a cause of a failed update they can do something about.
QString problemText(updater::UpdateProblem problem) {
    // Maps each cause to its message. None gives an empty text, which is why every caller tests
    // for None before showing anything.
    switch (problem) {
        case updater::UpdateProblem::DiskFull:
            return QStringLiteral(
                "磁盘空间不足，无法完成更新，原来的文件没有改动。请腾出一些磁盘空间后再试");
        case updater::UpdateProblem::NoInodes:
            return QStringLiteral(
                "磁盘上已不能再建立新文件（文件数目已达上限），无法完成更新，原来的文件没有改动。"
                "请删除一些不用的文件后再试");
        case updater::UpdateProblem::UnfinishedWrite:
            return QStringLiteral(
                "电台数据库radio.mdb有一次中断的写入（radio.mdb-journal）无法撤销，数据库没有更新。"
                "请确认程序文件夹可以写入后再试");
        case updater::UpdateProblem::InUse:
            return QStringLiteral(
                "电台数据库radio.mdb正被其他程序使用，数据库没有更新。请关闭使用它的程序后再试");
        case updater::UpdateProblem::None:
            break;
    }
    return QString();
}

// Unlike autoLabel, the label gets a fixed box, so text longer than the box is cut off instead of
// growing the label.
QLabel* fixedLabel(const QString& text, QWidget* parent, int left, int top, int width, int height) {
    auto* label = plainLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(twips::rect(left, top, width, height));
    return label;
}
}  // namespace

frmDLTest::frmDLTest(Form1* splash, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), splash_(splash) {
    setWindowTitle(QStringLiteral("Zuno收音机（程序/数据库）在线升级器"));
    resize(twips::size(4455, 3150));
    // The controls come first because the end hook set next reaches DL, which buildControls
    // creates.
    buildControls();
    // Ending the updater at once must not leave a partial download behind.
    updater::setBeforeEnd([this] { DL->job().abandon(); });
    connect(&instance_, &zuno::InstanceChannel::raiseRequested, this,
            &frmDLTest::raiseFromSecondCopy);
}

void frmDLTest::buildControls() {
    Frame2 = new QGroupBox(QStringLiteral("版本信息"), this);
    Frame2->setGeometry(twips::rect(120, 120, 4215, 855));
    Label7 = autoLabel(QStringLiteral("当前程序版本："), Frame2, 120, 240);
    Label8 = autoLabel(QStringLiteral("最新程序版本："), Frame2, 2280, 240);
    Label9 = autoLabel(QStringLiteral("当前数据库版本："), Frame2, 120, 520);
    Label10 = autoLabel(QStringLiteral("当前数据库版本："), Frame2, 2280, 525);

    // setLabel reports each of these labels to testTrace under its object name.
    Label7->setObjectName(QStringLiteral("Label7"));
    Label8->setObjectName(QStringLiteral("Label8"));
    Label9->setObjectName(QStringLiteral("Label9"));
    Label10->setObjectName(QStringLiteral("Label10"));

    Frame1 = new QGroupBox(QStringLiteral("更新选项："), this);
    Frame1->setGeometry(twips::rect(120, 1080, 4215, 1815));
    Label1 = fixedLabel(QStringLiteral("我要更新："), Frame1, 240, 300, 975, 255);
    Option1 = new QRadioButton(Frame1);
    Option1->setGeometry(twips::rect(1440, 300, 255, 255));
    Label2 = fixedLabel(QStringLiteral("主程序"), Frame1, 1800, 300, 615, 255);
    Option2 = new QRadioButton(Frame1);
    Option2->setGeometry(twips::rect(2760, 300, 255, 255));
    Label3 = fixedLabel(QStringLiteral("数据库"), Frame1, 3120, 300, 615, 255);
    Check1 = new QCheckBox(Frame1);
    Check1->setGeometry(twips::rect(240, 600, 255, 255));
    Label6 = fixedLabel(QStringLiteral("升级完成后自动关闭升级器并运行主程序"), Frame1, 555, 650,
                        3345, 255);

    DL = new DownloadControl(this);
    DL->setGeometry(twips::rect(240, 2040, 3975, 255));

    cboURL = new QComboBox(this);
    cboURL->setEditable(true);
    cboURL->setGeometry(twips::rect(720, 2040, 2625, 300));
    // Item 0 is the program's address and item 1 the database's. checkVersions selects item 0, and
    // the radio buttons overwrite the edit text.
    cboURL->addItem(zuno::vendorServer() + updater::programItem().downloadPath);
    cboURL->addItem(zuno::vendorServer() + updater::databaseItem().downloadPath);
    // The combo stays hidden. It only carries the address chosen by Option1 or Option2, which
    // cmdBeginClick reads back with currentText.
    cboURL->setVisible(false);

    cmdBegin = new QPushButton(QStringLiteral("开 始"), this);
    cmdBegin->setGeometry(twips::rect(1080, 2400, 735, 375));
    // Begin stays disabled until a radio button picks what to update. Cancel stays disabled until
    // a download starts.
    cmdBegin->setEnabled(false);
    cmdCancel = new QPushButton(QStringLiteral("取 消"), this);
    cmdCancel->setGeometry(twips::rect(2520, 2400, 735, 375));
    cmdCancel->setEnabled(false);

    lstOut = new QListWidget(this);
    lstOut->setGeometry(twips::rect(3600, 2160, 120, 210));
    lblProg = autoLabel(QString(), this, 5640, 1440);
    lblProg->setAttribute(Qt::WA_TranslucentBackground);

    Label4 = fixedLabel(QStringLiteral("状态："), this, 135, 2950, 615, 255);
    Label5 = fixedLabel(QStringLiteral("准备就绪"), this, 630, 2950, 3480, 255);

    setTabOrder(cboURL, cmdBegin);
    setTabOrder(cmdBegin, cmdCancel);
    setTabOrder(cmdCancel, lstOut);
    setTabOrder(lstOut, Option1);
    setTabOrder(Option1, Option2);
    setTabOrder(Option2, Check1);

    // In an editable combo, currentText returns this edit text, so the click decides what begin
    // will fetch.
    connect(Option1, &QRadioButton::clicked, this, [this] {
        cboURL->setEditText(zuno::vendorServer() + updater::programItem().downloadPath);
        cmdBegin->setEnabled(true);
    });
    connect(Option2, &QRadioButton::clicked, this, [this] {
        cboURL->setEditText(zuno::vendorServer() + updater::databaseItem().downloadPath);
        cmdBegin->setEnabled(true);
    });
    connect(cmdBegin, &QPushButton::clicked, this, &frmDLTest::cmdBeginClick);
    // By the job's contract, a cancel ends in DownloadCancelled followed by DownloadComplete with
    // 0, and downloadComplete then re-enables begin.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { DL->CancelDownload(); });

    connect(DL, &DownloadControl::DownloadStarting, this,
            [this] { addlog(QStringLiteral("开始下载从") + DL->DownloadURL()); });
    connect(DL, &DownloadControl::Connecting, this,
            [this](const QString& server) { addlog(QStringLiteral("连接到 ") + server); });
    connect(DL, &DownloadControl::Redirected, this,
            [this](const QString& address) { addlog(QStringLiteral("重定向到") + address); });
    connect(DL, &DownloadControl::MimeType, this,
            [this](const QString& type) { addlog(QStringLiteral("MIME类型是 ") + type); });
    connect(DL, &DownloadControl::FileSize, this, [this](qint32 bytes) {
        addlog(QStringLiteral("文件大小为") + sizetext(bytes) + QStringLiteral(" (") +
               QString::number(bytes) + QStringLiteral(" bytes)"));
    });
    // The received count is not used. adjustSize keeps this auto-sized label fitting its changing
    // text.
    connect(DL, &DownloadControl::Progress, this, [this](float fraction, qint32, qint32 total) {
        lblProg->setText(percenttext(fraction) + QStringLiteral(" of ") + sizetext(total));
        lblProg->adjustSize();
    });
    connect(DL, &DownloadControl::DownloadCancelled, this,
            [this] { addlog(QStringLiteral("取消下载")); });
    // The job's description is dropped. downloadError picks its own text from the code or from the
    // job's problem.
    connect(DL, &DownloadControl::DownloadError, this,
            [this](qint32 code, const QString&) { downloadError(code); });
    // Connected to DL->job() directly. By the job's contract this count is logged just before the
    // completion line.
    connect(&DL->job(), &DownloadJob::CatalogueMerged, this,
            [this](qint32 stations, qint32 lists, qint32 items) {
                addlog(QStringLiteral("已保留你自己的电台%1个、列表%2个、每日定时收听项目%3个")
                           .arg(stations)
                           .arg(lists)
                           .arg(items));
            });
    connect(DL, &DownloadControl::DownloadComplete, this, &frmDLTest::downloadComplete);
}

void frmDLTest::load() {
    // 1. One updater at a time: a second copy brings the first to the front and ends.
    if (!instance_.claim()) {
        updater::notice(this, QStringLiteral("你已经运行了一个升级程序"));
        // The end comes once the running copy answered, or the request's bound passed.
        auto* raise = zuno::InstanceChannel::askToRaise(zuno::kUpdaterProgram, kRaiseMs, this);
        connect(raise, &zuno::ChannelRequest::finished, this, [] { updater::endNow(); });
        // No checkVersions runs here, so a second copy never emits loaded.
        return;
    }

    // 2. A running player is asked to close, as if its user closed it; the check goes on once
    // it answered or ended, the splash painting meanwhile.
    if (zuno::InstanceChannel::isServing(zuno::kPlayerProgram)) {
        // Cancel ends the updater. OK goes on to the close request.
        if (!updater::ask(this, QStringLiteral("程序必须关闭Zuno收音机后才能运行。是否关闭？"),
                          updater::MessageButtons::OkCancel))
            updater::endNow();
        auto* close = zuno::InstanceChannel::askToClose(zuno::kPlayerProgram, kPlayerCloseMs, this);
        connect(close, &zuno::ChannelRequest::finished, this,
                [this](zuno::ChannelRequest::Outcome outcome, const QByteArray& reply) {
                    using Answer = zuno::InstanceChannel::CloseAnswer;
                    const Answer answer =
                        zuno::InstanceChannel::closeAnswer(zuno::kPlayerProgram, outcome, reply);
                    testTrace(QStringLiteral("player"),
                              answer == Answer::Kept     ? QStringLiteral("kept")
                              : answer == Answer::Closed ? QStringLiteral("closed")
                                                         : QStringLiteral("no answer"));
                    // The answer gates nothing: whether the player kept running, closed or gave no
                    // answer, only the trace differs, and the version check follows.
                    checkVersions();
                });
        // Returning here means checkVersions runs once, from the handler above, and not also
        // below.
        return;
    }
    checkVersions();
}

void frmDLTest::checkVersions() {
    // 3. The installed versions, which only the player writes.
    const QString verIni = zuno::programFile(zuno::kVersionFile);
    // A missing key yields the empty default given here. The label then shows only its caption,
    // and the newer-version comparison gets an empty installed text.
    const QString installedProgram =
        readini(verIni, zuno::kVersionSection, zuno::kProgramVersionKey, QString());
    const QString installedDatabase =
        readini(verIni, zuno::kVersionSection, zuno::kDatabaseVersionKey, QString());

    // 4. The published versions, one after the other, both within one deadline: the splash
    // must not wait on a server that trickles.
    const QString server = zuno::vendorServer();
    // One deadline serves both fetches, so time spent on the first shrinks what is left for the
    // second. For example, if the program's file takes 7 s, the database's has about 3 s.
    const QDeadlineTimer deadline(kVersionCheckMs);
    const QString publishedProgram = fetchText(
        network_, QUrl(server + updater::programItem().downloadPath + QStringLiteral(".ini")),
        deadline);
    const QString publishedDatabase = fetchText(
        network_, QUrl(server + updater::databaseItem().downloadPath + QStringLiteral(".ini")),
        deadline);

    // 5.
    if (publishedProgram.isEmpty() || publishedDatabase.isEmpty()) {
        updater::notice(this, QStringLiteral("无法连接至服务器，请检查网络"));
        updater::endNow();
    }

    // 6. The verdict only informs: both downloads are offered whatever it says.
    if (isNewerVersion(publishedProgram, installedProgram)) {
        updater::notice(this, QStringLiteral("检测到主程序新版本：") + publishedProgram +
                                  QStringLiteral("，当前版本是") + installedProgram +
                                  QStringLiteral("。建议升级主程序！"));
    } else if (isNewerVersion(publishedDatabase, installedDatabase)) {
        updater::notice(this, QStringLiteral("检测到数据库序新版本：") + publishedDatabase +
                                  QStringLiteral("，当前版本是") + installedDatabase +
                                  QStringLiteral("。建议升级数据库！"));
    } else {
        updater::notice(this, QStringLiteral("没有检测到新版本信息"));
    }

    // 7.
    const auto setLabel = [](QLabel* label, const QString& text) {
        label->setText(text);
        label->adjustSize();
        testTrace(label->objectName(), text);
    };
    setLabel(Label7, QStringLiteral("当前程序版本：") + installedProgram);
    setLabel(Label8, QStringLiteral("最新程序版本：") + publishedProgram);
    setLabel(Label9, QStringLiteral("当前数据库版本：") + installedDatabase);
    setLabel(Label10, QStringLiteral("最新数据库版本：") + publishedDatabase);

    // 8. - 10.
    publishedProgram_ = publishedProgram;
    publishedDatabase_ = publishedDatabase;
    cboURL->setCurrentIndex(0);
    // Reset so that the first successful download in this window may auto-start the player, see
    // downloadComplete.
    completions_ = 0;
    // The splash closes only after both fetches, so its cancel button stays usable during the
    // whole check.
    if (splash_) splash_->close();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Q_EMIT loaded();
}

bool frmDLTest::backUp(bool program) {
    const updater::UpdateItem item = program ? updater::programItem() : updater::databaseItem();
    setStatus(program ? QStringLiteral("正在备份旧程序，请稍候")
                      : QStringLiteral("正在备份旧数据库，请稍候"));
    QString why;
    // Only the database is settled first. The program file is backed up as it stands.
    if (!program) {
        // The backup and the merge read one consistent file: rows a writer left in a WAL go
        // into it, the rollback journal of a write that died is undone.
        const updater::SettleResult settled =
            updater::settleCatalogue(zuno::programFile(item.installedName));
        // If settling fails, nothing is backed up and no download starts. A cause the user can act
        // on gets a notice, and any other reaches only the log and status line.
        if (!settled.ok) {
            setStatus(QStringLiteral("旧数据库备份失败，未开始下载"));
            addlog(QStringLiteral("备份失败：") + settled.why);
            if (settled.problem != updater::UpdateProblem::None)
                updater::notice(this, QStringLiteral("错误： ") + problemText(settled.problem));
            return false;
        }
        // Both flags may be set, and each one logs its own line.
        if (settled.rolledBack)
            addlog(QStringLiteral("已撤销电台数据库上次中断的写入（radio.mdb-journal）"));
        if (settled.checkpointed) addlog(QStringLiteral("已将radio.mdb-wal中的数据写回电台数据库"));
    }
    if (!UpdateFolder(zuno::programFolder()).backup(item.installedName, item.backupName, &why)) {
        // The installed file is untouched; without a backup nothing is downloaded over it.
        setStatus(program ? QStringLiteral("旧程序备份失败，未开始下载")
                          : QStringLiteral("旧数据库备份失败，未开始下载"));
        addlog(QStringLiteral("备份失败：") + why);
        // A hard link takes an inode on some file systems, a copy takes bytes.
        const updater::UpdateProblem problem = updater::spaceProblem(zuno::programFolder(), 1);
        // With no cause found, the failure shows only in the status line and the log.
        if (problem != updater::UpdateProblem::None)
            updater::notice(this, QStringLiteral("错误： ") + problemText(problem));
        return false;
    }
    setStatus(program ? QStringLiteral("旧程序已经备份为zunoradio.bak")
                      : QStringLiteral("旧数据已经备份为radio.mdb.bak"));
    // The half-second pause keeps the window painting and the status readable before the download
    // starts.
    updater::pauseKeepingPainted(500);
    return true;
}

void frmDLTest::cmdBeginClick() {
    // A backup is made only when the chosen file is already installed, so a first install
    // downloads without one. A failed backup returns before anything is fetched.
    if (Option1->isChecked() &&
        fileexists(zuno::programFile(updater::programItem().installedName))) {
        if (!backUp(true)) return;
    } else if (Option2->isChecked() &&
               fileexists(zuno::programFile(updater::databaseItem().installedName))) {
        if (!backUp(false)) return;
    }
    DL->setDownloadURL(cboURL->currentText());
    // Anything but Option1 counts as the database here.
    DL->setAnnouncedVersion(Option1->isChecked() ? publishedProgram_ : publishedDatabase_);
    DL->setSaveFolder(zuno::programFolder());
    addlog(cboURL->currentText() + QStringLiteral("请求下载"));
    // The job starts once control is back in the event loop, so the buttons change before any
    // notification arrives.
    DL->StartDownload();
    cmdCancel->setEnabled(true);
    cmdBegin->setEnabled(false);
    setStatus(QStringLiteral("开始更新..."));
}

void frmDLTest::downloadError(qint32 code) {
    const updater::UpdateProblem problem = DL->job().problem();
    // The job's problem takes precedence over the code. For example, kOtherFailure together with
    // DiskFull shows the disk-full message, not the contact text.
    if (problem != updater::UpdateProblem::None) {
        ruturnexe(problemText(problem));
        return;
    }
    switch (code) {
        case DownloadJob::kCannotDownload:
            ruturnexe(QStringLiteral("下载错误，不可下载文件"));
            break;
        case DownloadJob::kNoSuchFile:
            ruturnexe(QStringLiteral("文件不存在，没有字节返回"));
            break;
        case DownloadJob::kOtherFailure:
            ruturnexe(QStringLiteral("不明错误，请联系QQ：") + kVendorContact);
            break;
        default:
            break;  // redirection and any other code: nothing
    }
}

void frmDLTest::ruturnexe(const QString& description) {
    // Answering No leaves the backup and the installed file as they are.
    if (!updater::ask(this,
                      QStringLiteral("错误： ") + description +
                          QStringLiteral("\r\n要恢复原先的程序或数据库吗？"),
                      updater::MessageButtons::YesNo))
        return;
    bool program = false;
    // The item to restore follows the radio buttons at this moment. With neither checked, nothing
    // is restored.
    if (Option1->isChecked())
        program = true;
    else if (!Option2->isChecked())
        return;
    const updater::UpdateItem item = program ? updater::programItem() : updater::databaseItem();
    setStatus(program ? QStringLiteral("正在恢复旧程序，请稍候")
                      : QStringLiteral("正在恢复旧数据库，请稍候"));
    QString why;
    // The backup is restored under the installed name. On failure, the reason reaches the log and
    // the status line says it failed.
    if (UpdateFolder(zuno::programFolder()).restore(item.backupName, item.installedName, &why)) {
        setStatus(program ? QStringLiteral("旧程序已经恢复") : QStringLiteral("旧数据已经恢复"));
    } else {
        setStatus(program ? QStringLiteral("旧程序恢复失败") : QStringLiteral("旧数据恢复失败"));
        addlog(QStringLiteral("恢复失败：") + why);
    }
    // Keeps the outcome on screen, with the window painting, for a second.
    updater::pauseKeepingPainted(1000);
}

void frmDLTest::downloadComplete(qint32 bytes) {
    cmdCancel->setEnabled(false);
    cmdBegin->setEnabled(true);
    // Auto-start is tried only for a successful transfer with Check1 ticked while completions_ is
    // 0. Once no player was found, completions_ becomes 1 and later successes in this window skip
    // it.
    if (bytes > 0 && Check1->isChecked() && completions_ == 0) {
        updater::notice(this, QStringLiteral("升级完成！"));
        const QString player = zuno::programFile(updater::programItem().installedName);
        if (fileexists(player)) {
            // Started detached, with the program folder as its working folder, so the player does
            // not depend on the updater still running.
            if (!QProcess::startDetached(player, {}, zuno::programFolder()))
                qCWarning(lcWindow) << "cannot start" << player;
            updater::endNow();
        }
        updater::notice(this, QStringLiteral("找不到主程序！"));
        completions_ += 1;
    }
    setStatus(QStringLiteral("升级结束"));
    // By the job's contract, bytes is 0 after any cancel or error, so both are logged as a failed
    // download.
    if (bytes <= 0)
        addlog(QStringLiteral("下载失败"));
    else
        addlog(QStringLiteral("完成") + sizetext(bytes) + QStringLiteral("下载并保存到") +
               DL->SavedFile());
}

void frmDLTest::addlog(const QString& text) {
    lstOut->addItem(QStringLiteral("> ") + text);
    testTrace(QStringLiteral("log"), text);
    // The newest line stays in view in a list of about 17 visible lines.
    const int newest = lstOut->count() - 1;
    // The item at the list's top-left corner is its first visible row. An empty list gives an
    // invalid index, which counts as row 0.
    const QModelIndex topIndex = lstOut->indexAt(QPoint(0, 0));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    if (newest > top + kVisibleLogLines)
        lstOut->scrollToItem(lstOut->item(newest - (kVisibleLogLines - 1)),
                             QAbstractItemView::PositionAtTop);
}

void frmDLTest::setStatus(const QString& text) {
    Label5->setText(text);
    testTrace(QStringLiteral("status"), text);
}

void frmDLTest::raiseFromSecondCopy() {
    testTrace(QStringLiteral("raise"), QString());
    // Shown first in case the window is hidden, then raised and activated so it comes in front of
    // the second copy's notice.
    show();
    raise();
    activateWindow();
}

void frmDLTest::closeEvent(QCloseEvent* event) {
    // Unload: the updater ends at once, also in the middle of a download.
    event->accept();
    updater::endNow();
}
