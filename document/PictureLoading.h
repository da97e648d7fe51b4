// The document's previews still on their way after an open (see
// CDrelmoDoc::PicturesLoading): one entry per picture file and colour matrix,
// with the objects the reader made for it. Used on the user-interface thread.
#pragma once
#include "document/DrelmoDoc.h"
#include "document/PicturePrefetch.h"

#include <QSet>
#include <QTimer>

struct CDrelmoDoc::PictureLoading {
    struct Target {
        CPictureObj *obj = nullptr;
        QString stored;
        QString second;
    };
    struct Entry {
        QString path;
        ColorMatrix5 cm;
        std::vector<Target> targets;
        bool done = false;
    };
    std::vector<Entry> entries;
    std::unique_ptr<CPicturePrefetch> prefetch;
    QTimer timer;
    int outstanding = 0;
    bool taking = false; // against a nested event loop calling in again
    int preferredPage = -1; // the page whose pictures the workers were asked for first
    // A product just made of photos not all judged yet: the ones that turn out
    // damaged are told in one box once every preview has arrived, but for
    // those the user was told of already (`told`).
    bool tellDamaged = false;
    QSet<QString> told;
};
