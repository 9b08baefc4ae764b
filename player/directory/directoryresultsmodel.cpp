#include "directory/directoryresultsmodel.h"

#include <algorithm>

#include "platform/plaintext.h"

namespace {

// A name with line breaks or control characters would draw over several lines or as boxes in
// a row of the table: they become spaces there. The stored station keeps the text as it came.
QString oneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line;
}

QString count(int value) {
    return value > 0 ? QString::number(value) : QString();
}

}  // namespace

void DirectoryResultsModel::setStations(QList<DirectoryStation> stations) {
    beginResetModel();
    answerSize_ = int(stations.size());
    std::stable_sort(stations.begin(), stations.end(),
                     [](const auto& a, const auto& b) { return a.votes > b.votes; });
    if (stations.size() > kMaxShown) stations.resize(kMaxShown);
    stations_ = std::move(stations);
    endResetModel();
}

const DirectoryStation* DirectoryResultsModel::station(int row) const {
    return row >= 0 && row < stations_.size() ? &stations_.at(row) : nullptr;
}

int DirectoryResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(stations_.size());
}

int DirectoryResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant DirectoryResultsModel::data(const QModelIndex& index, int role) const {
    const DirectoryStation* s = index.isValid() ? station(index.row()) : nullptr;
    if (!s) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case kName:
                    return oneLine(s->name);
                case kCountry:
                    return oneLine(s->country);
                case kCodec:
                    return oneLine(s->codec);
                case kBitrate:
                    return count(s->bitrate);
                case kVotes:
                    return count(s->votes);
            }
            return {};
        case Qt::ToolTipRole:
            // The whole text, where the column may cut it.
            if (column == kName)
                return platform::literalToolTip(
                    s->tags.isEmpty() ? s->name : s->name + QStringLiteral("\n标签：") + s->tags);
            if (column == kCountry && !s->country.isEmpty())
                return platform::literalToolTip(s->country);
            if (column == kCodec && !s->codec.isEmpty()) return platform::literalToolTip(s->codec);
            return {};
        case Qt::TextAlignmentRole:
            if (column == kBitrate || column == kVotes)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
    }
    return {};
}

QVariant DirectoryResultsModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kName:
            return QStringLiteral("名称");
        case kCountry:
            return QStringLiteral("国家");
        case kCodec:
            return QStringLiteral("格式");
        case kBitrate:
            return QStringLiteral("码率");
        case kVotes:
            return QStringLiteral("票数");
    }
    return {};
}
