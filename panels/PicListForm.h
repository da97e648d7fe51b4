// The picture list: the right-hand column of the main window, one card per
// picture of the current picture folder, from which pictures are dragged onto
// the page view.
//
// A fill shows placeholder cards for every picture at once; the thumbnail
// loader decodes the pictures on worker threads and each finished card
// replaces its placeholder. The user-interface thread never decodes a picture:
// a new placed mark redraws the card from the picture already decoded, and a
// mark given before its card is decoded is drawn when the card arrives.
//
// A drag carries the picture's index as kPictureMimeType; the page view takes
// the drop through the document's drag fields. A drag released anywhere else
// clears the document's picture-drag flag.
#pragma once
#include "panels/ThumbnailLoader.h"

#include <QListWidget>
#include <QWidget>

#include <functional>
#include <vector>

class CDrelmoDoc;

class CPicListForm : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kPictureMimeType = "application/x-quenbrook-picture";

    // doc: how the pane reaches the project (it may change while the pane lives).
    CPicListForm(QWidget *parent, std::function<CDrelmoDoc *()> doc);
    ~CPicListForm() override;

    // After the document rescanned its picture folder: placeholders, then a
    // new fill; inside a window not shown yet or minimised, the fill's
    // decodes begin when it shows.
    void StartFillThread();
    // Stops a running fill and waits for its end; returns 1.
    int WaitForFillThread();
    // Redraws the card of picture `index` of the folder with or without the placed mark.
    void UpdateThumbnail(int index, bool placed);
    // The same for every card whose full path is `path`.
    void UpdateThumbnails(const QString &path, bool placed);
    // The external editor changed the file: decode it again.
    void ReloadThumbnail(int index, bool placed);
    // The same for every card whose full path is `path`.
    void ReloadThumbnails(const QString &path, bool placed);

    QListWidget *List() const { return m_List; }
    CThumbnailLoader &Loader() { return m_loader; }
    // The pixel size shown on a card (0 x 0 before its picture was decoded or when unreadable).
    QSize CardPixelSize(int index) const;
    bool IsCardDecoded(int index) const;
    // Whether the card shows (or, still decoding, will show) the placed mark.
    bool IsCardPlaced(int index) const;
    bool IsFillRunning() const { return m_bFillRunning; }

signals:
    void fillFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the user can see the pane's window: shown, not minimised.
    bool WindowSeen() const;
    void StopWaitingForShow();
    void OnCardReady(quint64 generation, int index, const QImage &card, QSize pixels, const QImage &picture, bool placed);
    void OnBeginDrag(int row);
    QString PicturePath(int index) const;
    std::vector<int> CardsOf(const QString &path) const;
    // The card of a decoded picture drawn with this placed mark.
    QImage DrawCard(int index, bool placed) const;

    struct Card {
        bool decoded = false;
        QSize pixels;
        QImage picture;
        bool placed = false; // the mark the decode was drawn with
    };
    std::function<CDrelmoDoc *()> m_doc;
    QListWidget *m_List = nullptr;
    CThumbnailLoader m_loader;
    QStringList m_names;  // the names of the fill shown
    QString m_folder;
    std::vector<Card> m_cards;
    // The placed mark last asked for, per card (-1: none asked since the fill
    // began, the fill's own mark holds). Decodes finish in any order, and one
    // begun before a drop carries the mark of before.
    std::vector<signed char> m_marks;
    bool m_bFillRunning = false;
    // The fill's decodes wait for the pane's window to show (watched by the
    // filter on it meanwhile).
    bool m_bFillWaitsForShow = false;
};
