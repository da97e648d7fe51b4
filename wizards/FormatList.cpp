#include "wizards/FormatList.h"

#include "view/Buttons.h"

#include "document/DrelmoDoc.h"
#include "wizards/WizardText.h"

#include <QIcon>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

namespace qb::wizard {

QListWidget *MakeFormatList(QWidget *parent, const CDrelmoDoc &doc, const FormatListItems &items, QRect geometry,
                            std::function<void(int)> chosen, std::function<void(int)> hovered)
{
    auto *list = new QListWidget(parent);
    // One format a row, its thumbnail small beside its whole name: the names
    // of a product's formats share their first word ("Wandkalender A4
    // Hochformat", "Wandkalender A3 Querformat") and differ in size and
    // orientation at the end, which an icon cell cuts off.
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::TopToBottom);
    list->setIconSize(QSize(44, 25));
    list->setMovement(QListView::Static);
    list->setGeometry(geometry);
    list->setMouseTracking(true);
    // A name wider than the list wraps in its row, and the whole name is the
    // item's tool tip, so no name is shown cut.
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    for (int f : items.formats) {
        auto *item = new QListWidgetItem(items.name(f), list);
        item->setToolTip(items.name(f));
        if (f < doc.m_ilFormats.GetImageCount())
            item->setIcon(QIcon(QPixmap::fromImage(doc.m_ilFormats.Image(f))));
        item->setData(Qt::UserRole, f);
    }
    QObject::connect(list, &QListWidget::currentItemChanged, parent, [chosen = std::move(chosen)](QListWidgetItem *item) {
        if (item)
            chosen(item->data(Qt::UserRole).toInt());
    });
    QObject::connect(list, &QListWidget::itemEntered, parent, [hovered = std::move(hovered)](QListWidgetItem *item) {
        hovered(item ? item->data(Qt::UserRole).toInt() : -1);
    });
    return list;
}

FormatTabs MakeFormatTabs(QWidget *parent, const CDrelmoDoc &doc, const std::vector<int> &normal,
                          const std::vector<int> &photo, bool withPhotoFormats, QRect listGeometry, int tabTop,
                          const std::function<void(int, bool)> &chosen, const std::function<void(int)> &hovered)
{
    auto name = [&doc](int f) { return doc.FormatName(f); };
    FormatTabs t;
    t.normal = MakeFormatList(parent, doc, {normal, name}, listGeometry, [chosen](int f) { chosen(f, true); }, hovered);
    t.photo = MakeFormatList(parent, doc, {photo, name}, listGeometry, [chosen](int f) { chosen(f, false); }, hovered);
    t.photo->hide();
    t.tabNormal = new QPushButton(Text(doc, TextKey::AssFormatTabNormal), parent);
    t.tabNormal->setGeometry(11, tabTop, 125, 30);
    t.tabPhoto = new QPushButton(Text(doc, TextKey::AssFormatTabPhoto), parent);
    t.tabPhoto->setGeometry(137, tabTop, 125, 30);
    t.tabNormal->setVisible(withPhotoFormats);
    t.tabPhoto->setVisible(withPhotoFormats);
    QObject::connect(t.tabNormal, &QPushButton::clicked, parent, [t] { ShowFormatList(t.normal, t.photo, false); });
    QObject::connect(t.tabPhoto, &QPushButton::clicked, parent, [t] { ShowFormatList(t.normal, t.photo, true); });
    return t;
}

void ShowFormatList(QListWidget *normal, QListWidget *photo, bool showPhoto)
{
    normal->setVisible(!showPhoto);
    photo->setVisible(showPhoto);
}

StartButtons MakeStartButtons(QWidget *parent, const CDrelmoDoc &doc, int top, int height)
{
    // Picture buttons that light up under the cursor; without their pictures
    // they stay plain buttons of the same place and size.
    auto make = [&](TextKey words, int bitmap, int left) {
        auto *button = new CHoverButton(parent);
        button->setGeometry(left, top, 198, height);
        button->SetCaption(Text(doc, words));
        button->LoadBitmap(bitmap);
        return button;
    };
    StartButtons b;
    b.free = make(TextKey::ButtonDesignFreely, 406, 70);
    b.wizard = make(TextKey::ButtonWizard, 407, 340);
    return b;
}

} // namespace qb::wizard
