#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One station as the public radio directory describes it (its documented field names).
struct DirectoryStation {
    QString stationuuid;
    QString name;
    QString url;          // the address its owner gave (may be a playlist)
    QString urlResolved;  // url_resolved: the stream after playlists and redirects; may be empty
    QString country;
    QString countrycode;
    QString language;
    QString tags;
    QString codec;
    int bitrate = 0;  // kbit/s, 0 when unknown
    int votes = 0;

    // The address the program plays and stores: the resolved stream when the directory knows it.
    QString playUrl() const { return urlResolved.isEmpty() ? url : urlResolved; }
};

// What the user searches for; empty fields do not narrow the search.
struct DirectoryQuery {
    QString name;
    QString country;
    QString language;
    QString tag;

    bool isEmpty() const {
        return name.isEmpty() && country.isEmpty() && language.isEmpty() && tag.isEmpty();
    }
    // The key of the run's cache.
    QString key() const;
    friend bool operator==(const DirectoryQuery&, const DirectoryQuery&) = default;
};

Q_DECLARE_METATYPE(DirectoryStation)
