// The picture lists of the book and calendar picture pages, as one piece the
// two pages configure: a folder with its thumbnails, the list of chosen
// pictures in the product's order, adding (buttons, double click, dragging,
// every picture at once under a cancellable progress window), removing,
// moving (buttons, context menu, dragging within the list), the Delete key and
// the two views of each list. The chosen paths live in the page's choices;
// the pane keeps rows, thumbnails and paths in step.
#pragma once
#include "platform/ImageLoader.h"
#include "platform/TextKeys.h"
#include "wizards/ChosenPictureList.h"

#include <QHash>
#include <QList>
#include <QListWidget>
#include <QRect>
#include <QElapsedTimer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qb {
struct PictureStatus;
}

class CDrelmoDoc;
class CPictureCheckQueue;
class CWizardPictureDecodes;
class CWizardThumbnailLoader;
class QLineEdit;
class QPushButton;

namespace qb::wizard {

// What making a product from the list does with the checks not done yet:
// waits for them, or (Placing) takes only the verdicts reached so far (and
// tells them) and drops the rest, for whatever places the pictures decodes
// each, which judges it, and tells those not sound: the editor, the
// wizard's preview and the wizard's order (once the cart has answered) as
// they load the previews (CDrelmoDoc::LoadPendingPreviews), and the wizard's
// making of the product of a photo whose header does not read
// (TakeToldVerdicts).
enum class ForWhatIsLeft { Wait, Placing };

// A product made from the list by a maker that judges the photos it places
// (ForWhatIsLeft::Placing): `make` makes it once, the verdicts it reached in
// its argument; `take` gives them to the list (CPictureListPane::
// TakeToldVerdicts), true when a photo left it. A making that ended with
// `refused` (a photo it could not use) is made again, the next photos moved
// up; each round takes a photo out of the list, so the rounds end.
template <class Result, class Make, class Take> Result MakeJudgingPlaced(Result refused, Make make, Take take)
{
    for (;;) {
        qb::PictureVerdicts verdicts;
        const Result result = make(verdicts);
        if (!take(verdicts) || result != refused)
            return result;
    }
}

// What a wizard's last page makes its product for. Both make it from the
// photos' headers: the preview shows it at once (their previews load and
// judge them meanwhile); the order offers it to the cart at once, its
// previews left pending until the cart has answered (LoadPreviewsAfterOrder),
// for the packing of the order judges every picture before anything is sent
// and would decode each photo a second time beside them.
enum class MadeFor { Preview, Order };

// A product made from the photos' headers, its previews loading in the
// document (CDrelmoDoc::LoadPendingPreviews), which judges each photo it
// places and tells those not sound in one box: before the product is
// ordered, what that loading found so far is told now and given to the list
// (`take`). Nothing is waited for: what has not arrived is judged by the
// packing of the order, as for a product made for the order at once. True
// when a photo it found cannot be used at all: the product must be made
// again without it.
bool ArrivedVerdictsRefuse(CDrelmoDoc &doc, const std::function<void(const qb::PictureVerdicts &)> &take);

// Whether the product a wizard's last page made before stands for
// `purpose`: true when it does (made for the order, or asked for by the
// preview, or its loading refused none of its photos so far), false when the
// product must be made again: its loading refused a photo, which left the
// list (`take`), and `reset` cleared the product. `madeFromHeaders` says whether
// it was made from the headers, its previews' verdicts not all given to the
// list yet.
bool PreviousProductStands(CDrelmoDoc &doc, MadeFor purpose, bool &madeFromHeaders,
                           const std::function<void(const qb::PictureVerdicts &)> &take,
                           const std::function<void()> &reset);

// A product made for the order reads only the photos' headers, leaving their
// previews pending: once the order has been offered (taken or not), they load
// for whatever shows the product next, the editor, the preview or the next
// order (which takes their verdicts). Nothing when none is pending, or when a
// preview's loading that holds them is under way.
void LoadPreviewsAfterOrder(CDrelmoDoc &doc);

// Where the pane's drags carry their rows: pictures of the folder, or chosen
// pictures being put in another order.
inline constexpr char kFolderRowsMime[] = "application/x-quenbrook-folder-rows";
inline constexpr char kChosenRowsMime[] = "application/x-quenbrook-chosen-rows";

// What tells one wizard's picture page from another's.
struct PictureListSetup {
    MoveSelection move = MoveSelection::All;
    // The list tells the user about damaged pictures when they are chosen, and
    // leaves out, with a word, those it cannot read at all.
    bool refuseUnreadable = false;
    // How many of the chosen pictures, from the first, the product takes: the
    // ones judged on the workers, and whose verdicts making the product waits
    // for (JudgeUsedPictures). Empty: all of them.
    std::function<int()> picturesUsed;
    // A picture is chosen once: adding one the list holds already shows it
    // there (selected) instead of a second row, so a product made from the list
    // never holds a picture twice and its count is the pictures chosen.
    bool onceEach = false;
    // Tooltips on the pane's buttons (the calendar's page shows none).
    bool tooltips = true;
    // The folder dialog's title.
    TextKey folderTitle = TextKey::Ass3Text3;
    // Height of the two lists; the pane is 598 pixels wide and 50 + this high.
    int listHeight = 230;
};

// A list that drags its selected rows as row numbers under its own mime type
// and, when it accepts drops, reports them as row lists with the drop row.
class CPictureListWidget : public QListWidget {
    Q_OBJECT
public:
    CPictureListWidget(const char *mime, QWidget *parent);
    // The chosen list takes drops; the folder list only gives them.
    bool m_bDropTarget = false;

signals:
    // Rows of a drag with mime type `mime` were dropped before row `at` (count: at the end).
    void RowsDropped(const QString &mime, const QList<int> &rows, int at);

protected:
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool Accepts(const QMimeData *data) const;
    QString m_mime;
};

// The rows a drag carries, from its mime data; empty when it carries none of `mime`.
QList<int> DraggedRows(const QMimeData *data, const char *mime);

class CPictureListPane : public QWidget {
    Q_OBJECT
public:
    CPictureListPane(CDrelmoDoc &doc, QStringList &chosen, const PictureListSetup &setup, QWidget *page);
    ~CPictureListPane() override;

    void SetFolder(const QString &folder);
    // A folder the user typed or picked: listed, and remembered as the start
    // of the next picture dialog and wizard.
    void ChooseFolder(const QString &folder);
    // Appends folder pictures (rows of the folder list) to the chosen list,
    // each after its header is read: one the header already refuses is left
    // out and told, as is one whose verdict (its thumbnail's decode) is known.
    // The others are judged whole on the workers afterwards, in the chosen
    // list's order, and their verdicts taken as they arrive (a damaged one
    // told, one that does not read at all taken out again and told). A long
    // adding (a slow folder) shows a progress window that can be cancelled.
    void AddPictures(const QList<int> &rows);
    // Before the product is made from the list (a last page's way out), or a
    // page shows its pictures: waits until the pictures the product takes
    // (setup.picturesUsed) are judged, taking out and telling those that
    // cannot be used (the next one moves up and is waited for too), under the
    // progress window after a moment. The page that shows the list need not
    // be the one shown. False when the user cancelled it (the page shown
    // stays). The other pictures' checks are dropped: the designer judges a
    // picture when it places it.
    // ForWhatIsLeft::Placing waits for nothing (see there).
    bool JudgeUsedPictures(ForWhatIsLeft left = ForWhatIsLeft::Wait);
    // The verdicts the product's making reached as it placed the pictures,
    // already told: a damaged picture is marked, one that cannot be used is
    // taken out (the next one moves up), and none is checked again; the
    // checks of the others go on, unless `checkOn` is off (a product made from
    // the photos' headers, whose own loading judges what it places). True
    // when one was taken out.
    bool TakeToldVerdicts(const qb::PictureVerdicts &verdicts, bool checkOn = true);
    // Chosen pictures whose verdict has not arrived yet.
    int PicturesUnjudged() const { return int(m_unjudged.size()); }
    void AddSelected();
    void AddAll();
    void RemovePictures(const QList<int> &chosenRows);
    void RemoveSelected();
    bool MovePictures(bool up);
    // Puts the chosen rows before row `at`, keeping their order.
    bool MovePicturesTo(const QList<int> &rows, int at);
    // Small icons (false) or thumbnails (true).
    static void SetListView(CPictureListWidget *list, bool thumbnails);
    bool StopThumbnailThread();
    void StartThumbnailThread();

    QString m_strFolder;
    int m_nThumbnailsDone = 0;
    // Each row's verdict from its thumbnail's decode, once it has arrived:
    // choosing the picture then needs no second reading of the file.
    QHash<int, qb::PictureStatus> m_rowStatus;
    CWizardThumbnailLoader *m_pLoader = nullptr;
    QLineEdit *m_pFolderEdit = nullptr;
    QPushButton *m_pBrowse = nullptr;
    CPictureListWidget *m_pFolderList = nullptr, *m_pChosenList = nullptr;
    QPushButton *m_pAdd = nullptr, *m_pAddAll = nullptr, *m_pRemove = nullptr, *m_pMoveUp = nullptr,
                *m_pMoveDown = nullptr;
    // The view buttons: folder list small / thumbnails, chosen list small / thumbnails.
    QPushButton *m_pFolderSmall = nullptr, *m_pFolderIcons = nullptr, *m_pChosenSmall = nullptr,
                *m_pChosenIcons = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The checks run from the moment the pictures are chosen, also while
    // the user is on later pages; their verdicts are taken into the list
    // while it is shown, or when the product is made.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

signals:
    // Pictures were added or removed: the page counts again.
    void ChosenChanged();
    // The chosen pictures changed order.
    void ChosenMoved();

private:
    // The waiting order of the checks: the unjudged chosen pictures, first first.
    void QueueChecks();
    // The chosen pictures the product takes whose verdict has not arrived, first first.
    QStringList UnjudgedUsed() const;
    // The check queue, made when first needed.
    CPictureCheckQueue &Checks();
    // Verdicts that arrived, applied; told when `tell` and no burst is still coming.
    void TakeVerdicts(bool tell);
    // One picture's verdict applied to every row that holds it; true when it was taken out.
    // `tell`: the picture joins those the pane tells of; else it was told.
    bool ApplyVerdict(const QString &path, const qb::PictureStatus &status, bool tell = true);
    // The boxes of the refusals and damaged pictures collected, one of each.
    void TellCollected();
    QIcon Placeholder() const;
    // The thumbnail of a damaged picture.
    QIcon DamagedMark(const qb::PictureStatus &status) const;
    CDrelmoDoc &m_doc;
    QStringList &m_chosen;
    // Damaged pictures this list told the user about (CDrelmoDoc::m_damagedPicturesTold).
    QStringList m_toldDamaged;
    PictureListSetup m_setup;
    // The turns the thumbnails take with the checks, the checks first.
    std::shared_ptr<CWizardPictureDecodes> m_decodes;
    std::unique_ptr<CPictureCheckQueue> m_checks;
    // Chosen paths whose full check has not given its verdict.
    QSet<QString> m_unjudged;
    // Polls the checks while any is outstanding.
    QTimer m_checkTimer;
    // What the verdicts taken say, told as one box each once the burst is over.
    QStringList m_refusedToTell, m_damagedToTell;
    QElapsedTimer m_sinceFirstCollected;
    // A box of ours is up: the timer takes nothing meanwhile.
    bool m_bTelling = false;
    // A verdict took a picture out; the page is not told yet.
    bool m_bRemovedUncounted = false;
    // Adding, or waiting for the verdicts the product needs: the timer and the
    // thumbnails take no verdict into the list meanwhile.
    bool m_bWaiting = false;
};

} // namespace qb::wizard
