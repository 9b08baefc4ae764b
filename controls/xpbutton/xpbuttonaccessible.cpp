#include "xpbuttonaccessible.h"

#include "xpbutton.h"

namespace {

QAccessibleInterface* xpButtonInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("XPButton") && object && object->isWidgetType())
        return new XPButtonAccessible(static_cast<XPButton*>(object));
    return nullptr;
}

}  // namespace

XPButtonAccessible::XPButtonAccessible(XPButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

void XPButtonAccessible::installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(xpButtonInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

XPButton* XPButtonAccessible::button() const {
    return static_cast<XPButton*>(widget());
}

QString XPButtonAccessible::text(QAccessible::Text t) const {
    // A name the host gave explicitly comes first, as for every widget; otherwise the caption.
    if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->Caption();
    return QAccessibleWidget::text(t);
}

QAccessible::State XPButtonAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    // The property, not the widget: a button whose Enabled is off still takes the focus.
    if (!button()->Enabled()) s.disabled = true;
    if (button()->isPressed()) s.pressed = true;
    return s;
}

QStringList XPButtonAccessible::actionNames() const {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void XPButtonAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        // As a click reported by the host: nothing while the button is disabled.
        if (button()->Enabled()) Q_EMIT button()->Click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList XPButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    // Enter clicks a focused button (space only shows it pressed).
    if (actionName == pressAction()) return {QStringLiteral("Return")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
