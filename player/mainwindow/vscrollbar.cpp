/*
 * Keeps the public value in value_ and maps it to the stock slider's position, which is the
 * distance from the range's top. applying_ marks positions this class sets itself, so they are not
 * read back as moves by the user. changeTo emits Change only when the value actually differs.
 */
#include "mainwindow/vscrollbar.h"

#include <algorithm>

VScrollBar::VScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    // The thumb reports its new place when it is released, not while it moves.
    setTracking(false);
    setSingleStep(1);
    setPageStep(1);
    applyRange();
    connect(this, &QAbstractSlider::valueChanged, this, [this](int position) {
        // Example: with min 10 and max 0 the direction is -1, so position 3 gives the value 10 - 3
        // = 7.
        if (!applying_) changeTo(min_ + position * direction());
    });
}

void VScrollBar::setMin(int value) {
    min_ = value;
    applyRange();
}

void VScrollBar::setMax(int value) {
    max_ = value;
    applyRange();
}

void VScrollBar::setVbValue(int value) {
    const int clamped = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
    applying_ = true;
    setValue(positionOf(clamped));
    applying_ = false;
    changeTo(clamped);
}

void VScrollBar::applyRange() {
    const int low = std::min(min_, max_);
    const int high = std::max(min_, max_);
    const int kept = std::clamp(value_, low, high);
    applying_ = true;
    setRange(0, high - low);
    setValue(positionOf(kept));
    applying_ = false;
    changeTo(kept);
}

void VScrollBar::changeTo(int value) {
    if (value == value_) return;
    value_ = value;
    Q_EMIT Change();
}
