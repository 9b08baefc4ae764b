#pragma once

#include <QAccessibleWidget>

class XPButton;

// What screen readers see of an XPButton: a push button named by its caption, disabled while
// its Enabled property is off, with the press action. Installed once, by the first button made.
class XPButtonAccessible : public QAccessibleWidget {
public:
    explicit XPButtonAccessible(XPButton* button);

    static void installFactory();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    XPButton* button() const;
};
