#include "platform/designcontrols.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QWidget>

#include "xpbutton/xpbutton.h"

XPButton* designedButton(QWidget* parent, const QString& caption, const QRect& geometry) {
    auto* b = new XPButton(parent);
    b->setGeometry(geometry);
    b->readProperties({{QStringLiteral("caption"), caption}, {QStringLiteral("colorstyle"), 2}});
    return b;
}

QLabel* designedLabel(QWidget* parent, const QString& caption, const QRect& geometry) {
    auto* l = new QLabel(caption, parent);
    // Labels that show outside text (the status line) must not guess rich text; a label that
    // wants markup of its own sets it again.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QRect r = geometry;
    r.setHeight(qMax(r.height(), l->fontMetrics().height()));
    l->setGeometry(r);
    return l;
}

QComboBox* designedEditableCombo(QWidget* parent, const QRect& geometry) {
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    // No completer: the default one completes in place, and a list of suggestions under the
    // box would take the next click for itself (the click on "播放/停止" or "确定" only closed
    // it). The box's own list offers every entry. Without a completer, Enter also looks the
    // text up with its letter case, so "abc" never turns into an entry "ABC".
    c->setCompleter(nullptr);
    c->setGeometry(geometry);
    return c;
}

void showsManyEntries(QComboBox* picker) {
    if (auto* list = qobject_cast<QListView*>(picker->view())) list->setUniformItemSizes(true);
}

void sizeToFitScreen(QWidget* window, const QSize& wanted) {
    QSize size = wanted;
    if (const QScreen* screen = window->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    window->resize(size);
}
