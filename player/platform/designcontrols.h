#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QComboBox;
class QLabel;
class QWidget;
class XPButton;

// Controls placed as the window layouts give them (geometry from twips::rect).

// A push button: the program's own button control, loaded from a design holding its caption
// and colour style 2, as every button of the player's windows is.
XPButton* designedButton(QWidget* parent, const QString& caption, const QRect& geometry);

// A label whose text sits at the top of its box, as the layouts draw labels. The layouts cut
// boxes to a 12-pixel line; the CJK fallback font here has a taller line, so the box grows
// downwards to the font's line instead of cutting the characters off.
QLabel* designedLabel(QWidget* parent, const QString& caption, const QRect& geometry);

// A drop-down combo whose text the user may type: the text is used exactly as typed. Qt's
// default completes the typing in place with the first entry that starts with it, so "本地"
// became "本地测试台" and the wrong station was played or deleted. An entry is taken only when
// the user picks it from the box's list.
QComboBox* designedEditableCombo(QWidget* parent, const QRect& geometry);

// Sizes a sizable window to `wanted`, but no larger than the free area of its screen: on a small
// screen at a large scale the whole window, its buttons included, stays reachable.
// A picker of possibly tens of thousands of entries: its list gives every row the height of the
// first instead of measuring each one as it opens.
void showsManyEntries(QComboBox* picker);

void sizeToFitScreen(QWidget* window, const QSize& wanted);
