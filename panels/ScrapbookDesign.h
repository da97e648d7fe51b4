// The design picker of a scrapbook project: the design categories with, under
// each, the designs that have a cover for the project's format, and the chosen
// design's cover, left-page and right-page backgrounds as three pictures.
//
// Every selection in the tree that names a usable design is written into the
// document's m_nTheme at once, so after OK the caller applies m_nTheme. A
// design without a cover for the format is refused with a message when the
// user chooses it, and the document keeps the design it had; a project whose
// design has none opens the picker on the first listed design, without a
// message. User-interface thread only.
#pragma once
#include <QDialog>
#include <QFont>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

class CDrelmoDoc;
class CHyperLink;
class QTreeWidget;
class QTreeWidgetItem;

class CScrapbookDesign : public QDialog {
    Q_OBJECT
public:
    explicit CScrapbookDesign(CDrelmoDoc &doc, QWidget *parent = nullptr);

    // Fills the tree and selects the document's design (the first listed one
    // when the document's has no cover in its format); call before exec().
    void OnInitDialog();

    // The letterbox rectangle of an image inside a box: as large as fits,
    // centred across the side with room to spare.
    static QRect FitImageRect(int boxHeight, int boxWidth, int imageHeight, int imageWidth);
    // Whether the gallery link may be opened: only web addresses.
    static bool IsGalleryAddress(const QString &address);

    int Choice() const { return m_nChoice; }
    QString CoverFile() const { return m_strCoverFile; }
    QTreeWidget *Tree() const { return m_pTree; }
    CHyperLink *Link() const { return m_pLink; }
    const QImage &Image(int i) const { return m_Images[i]; }

    void OnSelChangedTree(QTreeWidgetItem *item);

    // The texts the dialog paints, each in its box with its drawing flags.
    struct Text {
        QString text;
        QFont font;
        QColor colour;
        QRect box;
        int flags;
    };
    QList<Text> Texts() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString DesignFile(int design, int list) const; // 0 cover, 1 left page, 2 right page
    bool HasCover(int design) const;
    void LoadImages(int design);
    void RefuseDesign();

    CDrelmoDoc &m_doc;
    QFont m_fontTitle, m_fontBold, m_fontSmall, m_fontNormal;
    int m_nChoice = 0;
    QString m_strCoverFile;
    QImage m_Images[3];
    bool m_bImagesLoaded = false;
    bool m_bBuilding = false;
    CHyperLink *m_pLink = nullptr;
    QTreeWidget *m_pTree = nullptr;
};
