/*
 * Builds the splash window: a plain-text label and a cancel button placed with the twips helpers,
 * with the background and frame drawn in paintEvent rather than by a child widget. showAndPause
 * centres the window on the primary screen, shows it and keeps it painted for a second before the
 * caller goes on.
 */
#include "form1.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "pause.h"
#include "twips.h"

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFixedSize(twips::size(5280, 1110));

    Label1 = new QLabel(this);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(QStringLiteral("正在连接升级服务器并检查升级信息，请稍候......"));
    // Transparent behind the text, so the yellow that paintEvent fills shows through the label.
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->move(twips::point(720, 240));
    Label1->adjustSize();  // sizes itself to its text

    Command1 = new QPushButton(QStringLiteral("取消"), this);
    Command1->setGeometry(twips::rect(2280, 600, 735, 375));
    connect(Command1, &QPushButton::clicked, this, [] { updater::endNow(); });

    setTabOrder(Label1, Command1);
}

void Form1::showAndPause() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    updater::pauseKeepingPainted(1000);
}

void Form1::paintEvent(QPaintEvent*) {
    // Shape1: the light yellow background with its green frame.
    QPainter painter(this);
    const QRect shape = twips::rect(0, 0, 5265, 1105);
    painter.fillRect(shape, QColor(255, 255, 192));
    painter.setPen(QColor(0, 255, 0));
    // The frame is drawn one pixel smaller on the right and bottom so its lines fall inside the
    // filled area rather than just past it.
    painter.drawRect(shape.adjusted(0, 0, -1, -1));
}
