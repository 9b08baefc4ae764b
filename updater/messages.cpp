#include "messages.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <optional>

namespace updater {
namespace {
enum class Answer { Ok, Yes, No, Cancel };

Answer negativeAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
            return Answer::No;
        case MessageButtons::OkCancel:
            return Answer::Cancel;
        case MessageButtons::Ok:
            break;
    }
    return Answer::Ok;
}

QString buttonsName(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::YesNo:
            return QStringLiteral("YesNo");
        case MessageButtons::OkCancel:
            return QStringLiteral("OkCancel");
        case MessageButtons::Ok:
            break;
    }
    return QStringLiteral("Ok");
}

// The answers given through the environment, consumed one box at a time.
std::optional<Answer> scriptedAnswer(const QString& text, MessageButtons buttons) {
    const QString logPath = qEnvironmentVariable("ZUNORADIO_TEST_MESSAGES");
    if (logPath.isEmpty()) return std::nullopt;
    QFile log(logPath);
    if (log.open(QIODevice::Append | QIODevice::Text)) {
        QString shown = text;
        shown.replace(QLatin1Char('\n'), QStringLiteral("\\n")).remove(QLatin1Char('\r'));
        log.write((applicationTitle() + QLatin1Char('\t') + shown + QLatin1Char('\t') +
                   buttonsName(buttons) + QLatin1Char('\n'))
                      .toUtf8());
    }
    static QStringList answers =
        qEnvironmentVariable("ZUNORADIO_TEST_ANSWERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (answers.isEmpty()) return negativeAnswer(buttons);
    const QString next = answers.takeFirst().trimmed().toLower();
    if (next == QLatin1String("yes")) return Answer::Yes;
    if (next == QLatin1String("ok")) return Answer::Ok;
    if (next == QLatin1String("cancel")) return Answer::Cancel;
    if (next == QLatin1String("no")) return Answer::No;
    return negativeAnswer(buttons);
}

Answer show(QWidget* parent, const QString& text, MessageButtons buttons) {
    if (auto answer = scriptedAnswer(text, buttons)) return *answer;
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), QString(), QMessageBox::NoButton,
                    parent);
    // The texts carry versions from the server: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
            box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
            box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        case QMessageBox::Ok:
            return Answer::Ok;
        default:
            return negativeAnswer(buttons);
    }
}
}  // namespace

QString applicationTitle() {
    return QStringLiteral("Zuno收音机在线升级器");
}

void notice(QWidget* parent, const QString& text) {
    show(parent, text, MessageButtons::Ok);
}

bool ask(QWidget* parent, const QString& text, MessageButtons buttons) {
    const Answer answer = show(parent, text, buttons);
    return answer == Answer::Yes || answer == Answer::Ok;
}

}  // namespace updater
