/*
 * Lets the user pick a design and shows its three pictures. OnInitDialog fills the tree from the
 * document's categories and themes and settles the first choice; from then on the tree's selection
 * signal runs OnSelChangedTree, which writes the document's m_nTheme and calls LoadImages.
 * LoadImages reads the files into m_Images and asks for a repaint, and paintEvent draws them with
 * the texts. m_bBuilding silences the selection signal while the code itself moves the selection.
 * m_nChoice holds the picker's own notion of the choice, apart from m_nTheme.
 */
#include "panels/ScrapbookDesign.h"

#include "document/DrelmoDoc.h"
#include "platform/DataFolder.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/HyperLink.h"
#include "pages/ThemeReader.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace {

// The two page boxes stand side by side under the cover with a gap of 5, and together span its
// width: 255 to 550.
const QRect kCoverBox(255, 185, 295, 140);
const QRect kLeftBox(255, 355, 145, 140);
const QRect kRightBox(405, 355, 145, 140);
const QColor kGrey(70, 69, 69);

QFont tahoma(int pixels, QFont::Weight weight, bool italic = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

// The base name "keine" marks a design without a picture for a format, whatever the folder or
// extension; the comparison is case-sensitive.
bool isNoFile(const QString &file) { return QFileInfo(file).completeBaseName() == QLatin1String("keine"); }

} // namespace

// The result is relative to the box's corner, and the caller moves it into place. In a box 140
// high and 295 wide, a picture 400 wide and 300 high has r = 0.75 against the box's 0.47, so the
// height fills and the rectangle is (54, 0, 186, 140). A picture 600 x 200 fills the width
// instead: (0, 21, 295, 98).
QRect CScrapbookDesign::FitImageRect(int boxHeight, int boxWidth, int imageHeight, int imageWidth)
{
    if (boxHeight <= 0 || boxWidth <= 0 || imageHeight <= 0 || imageWidth <= 0)
        return {}; // nothing to draw: a picture without a size is not scaled
    const float r = float(imageHeight) / float(imageWidth);
    if (r > float(boxHeight) / float(boxWidth)) {
        const int w = int(boxHeight / r);
        return QRect((boxWidth - w) / 2, 0, w, boxHeight);
    }
    const int h = int(boxWidth * r);
    return QRect(0, (boxHeight - h) / 2, boxWidth, h);
}

bool CScrapbookDesign::IsGalleryAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Builds the controls at fixed places, which is why the dialog has a fixed size: paintEvent puts
// its texts around them by the same coordinates. The tree stays empty until OnInitDialog runs.
CScrapbookDesign::CScrapbookDesign(CDrelmoDoc &doc, QWidget *parent) : QDialog(parent), m_doc(doc)
{
    m_fontTitle = tahoma(22, QFont::Normal, true);
    m_fontBold = tahoma(13, QFont::Bold);
    m_fontSmall = tahoma(11, QFont::DemiBold);
    m_fontNormal = tahoma(13, QFont::Normal);
    setFixedSize(620, 560);
    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setGeometry(11, 152, 180, 326);
    m_pLink = new CHyperLink(QString(), this);
    m_pLink->setGeometry(14, 502, 145, 13);
    auto *ok = new QPushButton(this);
    ok->setGeometry(535, 520, 75, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    const CLanguageTexts *t = doc.m_pTexts.get();
    m_pLink->SetTexts(t);
    ok->setText(t ? t->Text(TextKey::ButtonOK) : QStringLiteral("OK"));
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) { OnSelChangedTree(item); });
}

// Gives the file name as the theme record holds it for the project's format, or an empty string
// when the design or the format is out of range.
QString CScrapbookDesign::DesignFile(int design, int list) const
{
    const int f = m_doc.m_nFormat;
    if (design < 0 || design >= m_doc.ThemeCount() || f < 0 || f >= ThemeRecord::kEntries)
        return {};
    const ThemeRecord &r = m_doc.m_themes[design];
    const ThemeRecord::FileList &files = list == 0 ? r.m_coverFiles : (list == 1 ? r.m_pageFiles : r.m_pageRightFiles);
    return files[size_t(f)];
}

bool CScrapbookDesign::HasCover(int design) const { return !isNoFile(DesignFile(design, 0)); }

void CScrapbookDesign::LoadImages(int design)
{
    // The cover's name is kept as the record has it, before a relative name is turned into a path
    // in the data folder.
    m_strCoverFile = DesignFile(design, 0);
    for (int i = 0; i < 3; ++i) {
        QString file = DesignFile(design, i);
        if (!file.isEmpty() && QFileInfo(file).isRelative())
            file = qb::dataPath(file);
        QImageReader reader(file);
        // A file that cannot be read leaves a null image here; paintEvent then shows just the
        // white box and its border. Reading all three anew also drops the previous design's
        // pictures.
        m_Images[i] = reader.read();
    }
    m_bImagesLoaded = true;
    update();
}

void CScrapbookDesign::RefuseDesign()
{
    qb::messageBox(m_doc.m_pTexts ? m_doc.m_pTexts->Text(TextKey::Ass1error1) : QString(),
                   QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
}

// The order matters: note the project's design, build the tree with the selection signal silenced,
// select, then put the noted design back. Selecting a category can overwrite both m_nChoice and
// m_nTheme on the way.
void CScrapbookDesign::OnInitDialog()
{
    const CLanguageTexts *t = m_doc.m_pTexts.get();
    const QString address = t ? t->Text(TextKey::Ass1Link) : QString();
    m_pLink->setText(t ? t->Text(TextKey::Ass1LinkText) : QString());
    // Only a web address is handed to the desktop; anything else opens nothing.
    m_pLink->SetURL(IsGalleryAddress(address) ? address : QString());
    // The picker opens on the project's design.
    m_nChoice = m_doc.m_nTheme;
    LoadImages(m_nChoice);

    const int noted = m_nChoice;
    m_bBuilding = true;
    m_pTree->clear();
    QString lastCategory;
    for (const QString &category : m_doc.m_themeCategories) {
        // Equal categories are skipped when they follow each other directly.
        if (category == qb::noneDesignCategory() || category == lastCategory)
            continue;
        lastCategory = category;
        auto *root = new QTreeWidgetItem(m_pTree, QStringList{category});
        root->setData(0, Qt::UserRole, -1);
        QString lastName;
        bool first = true;
        for (int d = 0; d < m_doc.ThemeCount(); ++d) {
            const ThemeRecord &r = m_doc.m_themes[d];
            // Designs of one name within a category appear once, under the first index that has a
            // cover. The flag "first" lets a first design with an empty name through, which would
            // otherwise equal the empty lastName.
            if (r.m_strCategory != category || (!first && r.m_strName == lastName) || !HasCover(d))
                continue;
            first = false;
            lastName = r.m_strName;
            auto *child = new QTreeWidgetItem(root, QStringList{r.m_strName});
            child->setData(0, Qt::UserRole, d);
        }
        // A category with no design for this format is taken out again; OnSelChangedTree can so
        // count on a first child.
        if (root->childCount() == 0)
            delete root;
    }
    m_pTree->expandAll();
    m_bBuilding = false;
    // This runs OnSelChangedTree, which moves on from the category to its first design and may
    // take that as the choice. The noted design is restored in the next step.
    if (m_pTree->topLevelItemCount() > 0)
        m_pTree->setCurrentItem(m_pTree->topLevelItem(0));
    m_nChoice = noted;

    // The document's design, when the tree lists it.
    bool found = false;
    for (int c = 0; c < m_pTree->topLevelItemCount() && !found; ++c) {
        QTreeWidgetItem *root = m_pTree->topLevelItem(c);
        for (int k = 0; k < root->childCount(); ++k)
            if (root->child(k)->data(0, Qt::UserRole).toInt() == m_nChoice) {
                // Silenced, because only the highlight has to move; the pictures are loaded below.
                m_bBuilding = true;
                m_pTree->setCurrentItem(root->child(k));
                m_bBuilding = false;
                found = true;
                break;
            }
    }
    if (HasCover(m_nChoice)) {
        // Written back because selecting the first category may have put another design into the
        // document.
        m_doc.m_nTheme = m_nChoice;
        LoadImages(m_nChoice);
        return;
    }
    // The project's design has no cover in this format, and the user has
    // chosen nothing yet: nothing to refuse. The first listed design is shown
    // and stands as the choice.
    const QTreeWidgetItem *shown = m_pTree->currentItem();
    // The current item is still the first category's first design, chosen above. With an empty
    // tree it is null, and choice and document stay as they are.
    const int first = shown ? shown->data(0, Qt::UserRole).toInt() : -1;
    if (first >= 0 && HasCover(first)) {
        m_nChoice = first;
        m_doc.m_nTheme = first;
        LoadImages(first);
    }
}

// Runs for each change of the tree's current item. A category row carries -1 and passes the
// selection on to its first child; a design row carries its index in m_themes.
void CScrapbookDesign::OnSelChangedTree(QTreeWidgetItem *item)
{
    if (!item || m_bBuilding)
        return;
    int d = item->data(0, Qt::UserRole).toInt();
    if (d < 0) {
        // A category stands for its first design.
        if (item->childCount() == 0)
            return;
        QTreeWidgetItem *child = item->child(0);
        item->setExpanded(true);
        d = child->data(0, Qt::UserRole).toInt();
        // Without the flag, moving to the child would call this method again from within itself.
        m_bBuilding = true;
        m_pTree->setCurrentItem(child);
        m_bBuilding = false;
    }
    // The design already chosen needs no second loading, nor a second message if it was refused.
    if (d == m_nChoice)
        return;
    // Noted before the cover is checked, so after a refusal m_nChoice differs from m_nTheme.
    m_nChoice = d;
    if (!HasCover(d)) {
        RefuseDesign();
        return;
    }
    m_doc.m_nTheme = d;
    LoadImages(d);
}

// Without loaded language texts each text is empty but keeps its box. The boxes are given by two
// corners, both inclusive: (15, 30) to (469, 89) is 455 wide and 60 high.
QList<CScrapbookDesign::Text> CScrapbookDesign::Texts() const
{
    const CLanguageTexts *t = m_doc.m_pTexts.get();
    auto text = [t](TextKey k) { return t ? t->Text(k) : QString(); };
    // Each text has a band of its own: the instruction between the "Designs"
    // heading and the tree, the preview's heading and the cover's caption
    // above the cover, "more designs" between the tree and the link. A text
    // centred in a taller box would come down onto its neighbours.
    const Text texts[] = {
        {text(TextKey::Ass1Text1), m_fontNormal, Qt::white, QRect(QPoint(15, 30), QPoint(469, 89)), Qt::AlignVCenter | Qt::TextWordWrap},
        {text(TextKey::Ass1Text4), m_fontBold, kGrey, QRect(QPoint(11, 96), QPoint(410, 114)), Qt::AlignVCenter},
        {text(TextKey::Ass1Text5), m_fontNormal, kGrey, QRect(QPoint(11, 116), QPoint(610, 150)), Qt::AlignVCenter | Qt::TextWordWrap},
        {text(TextKey::Ass1Text7), m_fontBold, kGrey, QRect(QPoint(255, 151), QPoint(549, 167)), Qt::AlignVCenter},
        {text(TextKey::Ass1Text8), m_fontNormal, kGrey, QRect(QPoint(255, 168), QPoint(549, 184)), Qt::AlignHCenter | Qt::AlignVCenter},
        {text(TextKey::Ass1Text9), m_fontNormal, kGrey, QRect(QPoint(255, 336), QPoint(549, 353)), Qt::AlignHCenter | Qt::AlignVCenter},
        {text(TextKey::Ass1Text6), m_fontBold, kGrey, QRect(QPoint(11, 481), QPoint(240, 499)), Qt::AlignVCenter},
    };
    return QList<Text>(std::begin(texts), std::end(texts));
}

void CScrapbookDesign::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(233, 233, 233));
    p.fillRect(QRect(0, 0, width(), 90), QColor(214, 214, 214));
    for (const Text &l : Texts()) {
        p.setFont(l.font);
        p.setPen(l.colour);
        p.drawText(l.box, l.flags, l.text);
    }
    const QRect boxes[3] = {kCoverBox, kLeftBox, kRightBox};
    // The boxes are filled before the check for images, so they show white even when nothing has
    // been loaded.
    for (const QRect &b : boxes)
        p.fillRect(b, Qt::white);
    if (!m_bImagesLoaded)
        return;
    for (int i = 0; i < 3; ++i) {
        const QRect b = boxes[i];
        const QImage &img = m_Images[i];
        const QRect fit = FitImageRect(b.height(), b.width(), img.height(), img.width());
        if (!img.isNull() && !fit.isEmpty())
            p.drawImage(fit.translated(b.topLeft()), img);
        p.setPen(QColor(132, 165, 206));
        // A one-pixel outline reaches one pixel beyond its rectangle to the right and below; the
        // adjustment keeps it inside the box.
        p.drawRect(b.adjusted(0, 0, -1, -1));
    }
}
