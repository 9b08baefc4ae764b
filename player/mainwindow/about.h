#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class XPButton;

// The small window about the program's authors: their contact details, two of them links that
// open in the browser (the messaging contact page, the blog), and "确定" to close it. It keeps
// no state between showings.
class about : public QWidget {
    Q_OBJECT
public:
    explicit about(QWidget* parent = nullptr);

    // The addresses the two links open.
    static QUrl contactPage(const QString& number);
    static QUrl blogAddress();

    QLabel* Label1 = nullptr;  // net name
    QLabel* Label2 = nullptr;  // messenger address
    QLabel* Label3 = nullptr;  // messaging number: link
    QLabel* Label4 = nullptr;  // "BLOG："
    QLabel* Label5 = nullptr;  // "QQ："
    QLabel* Label6 = nullptr;  // blog address: link
    XPButton* XPButton1 = nullptr;

    void Label3_Click();
    void Label6_Click();
    void XPButton1_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
