#pragma once

#include <QScrollBar>

// A vertical scroll bar with the classic Windows range semantics: Min is the value at the top and
// Max the value at the bottom, also when Min is the larger number; an arrow or a track click moves
// the value towards Max (down) or Min (up) by SmallChange or LargeChange. Change is raised when
// the value has changed: by a click, a released thumb, the keyboard or a new range that no longer
// holds it, never while the thumb is being dragged.
//
// Underneath, the inherited value() is the thumb's distance from the top (0 .. |Max - Min|), so
// that the stock scroll bar's arrows, track and thumb behave as drawn.
class VScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit VScrollBar(QWidget* parent = nullptr);

    int Min() const { return min_; }
    void setMin(int value);
    int Max() const { return max_; }
    void setMax(int value);
    int Value() const { return value_; }
    void setVbValue(int value);  // clamped into the range
    int SmallChange() const { return singleStep(); }
    void setSmallChange(int value) { setSingleStep(value); }
    int LargeChange() const { return pageStep(); }
    void setLargeChange(int value) { setPageStep(value); }

Q_SIGNALS:
    void Change();

private:
    int direction() const { return max_ >= min_ ? 1 : -1; }
    int positionOf(int value) const { return (value - min_) * direction(); }
    void applyRange();
    void changeTo(int value);

    int min_ = 0;
    int max_ = 32767;
    int value_ = 0;
    bool applying_ = false;
};
