#include "cast/castmenu.h"

#include "cast/castcontroller.h"
#include "cast/rendererfinder.h"
#include "platform/messages.h"
#include "playback/frmplayer.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace cast {

namespace {
// A menu entry shows its text as it is: "&" would start a shortcut.
QString entryText(const QString& name) {
    QString text = name;
    return text.replace(u'&', QStringLiteral("&&"));
}
}  // namespace

CastMenu::CastMenu(QMenu* contextMenu, std::function<Frmplayer&()> player, QLabel* statusLine,
                   QWidget* window)
    : QObject(window),
      player_(std::move(player)),
      statusLine_(statusLine),
      window_(window),
      // The interface to search on is the environment's only for tests; otherwise every one.
      finder_(new RendererFinder(qEnvironmentVariable("ZUNORADIO_CAST_INTERFACE"), this)),
      controller_(new CastController(finder_, this)) {
    menu_ = contextMenu->addMenu(QStringLiteral("投送到"));
    menu_->setObjectName(QStringLiteral("castMenu"));
    group_ = new QActionGroup(menu_);
    group_->setExclusive(true);
    local_ = menu_->addAction(QStringLiteral("本机"));
    local_->setCheckable(true);
    local_->setChecked(true);
    local_->setObjectName(QStringLiteral("castLocal"));
    group_->addAction(local_);
    connect(local_, &QAction::triggered, this, [this] { choose(QString()); });
    // No search goes out before the user looks for a renderer.
    connect(contextMenu, &QMenu::aboutToShow, this, &CastMenu::startSearch);

    connect(finder_, &RendererFinder::rendererFound, this, &CastMenu::addRenderer);
    connect(finder_, &RendererFinder::rendererChanged, this, &CastMenu::addRenderer);
    connect(finder_, &RendererFinder::rendererLost, this,
            [this](const QString& udn) { removeRenderer(udn); });
    connect(controller_, &CastController::statusChanged, this, &CastMenu::setStatus);
    // Asked outside the network callback that reported it.
    connect(controller_, &CastController::failed, this, &CastMenu::onFailed, Qt::QueuedConnection);
}

CastMenu::~CastMenu() = default;

void CastMenu::startSearch() {
    if (searching_) {
        finder_->search();
        return;
    }
    searching_ = finder_->start();
}

void CastMenu::setStatus(const QString& text) {
    if (!statusLine_) return;
    // The renderer's name is outside text.
    statusLine_->setTextFormat(Qt::PlainText);
    statusLine_->setText(text);
}

void CastMenu::addRenderer(const Renderer& renderer) {
    QAction* action = actions_.value(renderer.udn);
    if (!action) {
        action = new QAction(menu_);
        action->setCheckable(true);
        action->setData(renderer.udn);
        group_->addAction(action);
        // Sorted by name after "本机".
        QAction* before = nullptr;
        const QList<QAction*> existing = menu_->actions();
        for (QAction* other : existing)
            if (other != local_ && other->text().compare(entryText(renderer.name)) > 0) {
                before = other;
                break;
            }
        menu_->insertAction(before, action);
        const QString udn = renderer.udn;
        connect(action, &QAction::triggered, this, [this, udn] { choose(udn); });
        actions_.insert(renderer.udn, action);
    }
    action->setText(entryText(renderer.name));
    action->setChecked(controller_->target() == renderer.udn);
}

void CastMenu::removeRenderer(const QString& udn) {
    QAction* action = actions_.take(udn);
    if (!action) return;
    delete action;
    // A renderer chosen but holding no station goes back to this computer quietly; one that
    // held a station reports its failure and asks.
    if (controller_->target() == udn && player_().station().url.isEmpty()) choose(QString());
}

void CastMenu::choose(const QString& udn) {
    Frmplayer& player = player_();
    if (udn.isEmpty()) {
        // Back here: the station playing there plays here again.
        player.setOutput({});
        controller_->setTarget(QString());
        local_->setChecked(true);
        return;
    }
    if (!finder_->renderer(udn).isValid()) return;
    controller_->setTarget(udn);
    CastController* controller = controller_;
    player.setOutput({[controller](const Station& station) {
                          return controller->play(station.name, station.url);
                      },
                      [controller] { controller->stop(); }});
    if (QAction* action = actions_.value(udn)) action->setChecked(true);
}

void CastMenu::onFailed(const QString& message) {
    setStatus(QStringLiteral("投送失败"));
    if (asking_) return;
    asking_ = true;
    const bool back =
        platform::ask(window_, message + u'\n' + QStringLiteral("是否改回本机播放？"));
    asking_ = false;
    if (back) choose(QString());
}

}  // namespace cast
