#pragma once

#include <QStringList>

// Whether GStreamer has the elements each player component plays with. Each requirement is
// met by any one of its element factories.
namespace pluginprobe {

struct Requirement {
    QStringList anyOf;  // element factory names
};

QList<Requirement> realAudioRequirements();
QList<Requirement> windowsMediaRequirements();

// The requirements not met, each named by its first factory; empty when all are there.
QStringList missing(const QList<Requirement>& requirements);

}  // namespace pluginprobe
