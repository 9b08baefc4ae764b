#include "mainwindow/designcontrols.h"

#include <QLabel>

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
