#include "plaintext.h"

#include <QTextDocument>

namespace platform {

QString literalToolTip(const QString& outside) {
    // The tooltip decides rich or plain by this same guess; plain text stays as it is, so the
    // common title needs no markup at all.
    if (!Qt::mightBeRichText(outside)) return outside;
    return Qt::convertFromPlainText(outside, Qt::WhiteSpaceNormal);
}

}  // namespace platform
