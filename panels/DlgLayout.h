// The layout panel: tool pane 3 of the left column. The layouts of the current
// product as thumbnails in eight categories; a layout dragged onto the page
// view arranges that page or spread, "für alle" gives every page the current
// page's arrangement. A drag that ends anywhere but on the view clears the
// document's layout-drag flag, so no later drop applies a stale layout.
#pragma once
#include <QWidget>

#include <functional>

class CDrelmoDoc;
class QComboBox;
class QListWidget;
class QPushButton;

class CDlgLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kLayoutMimeType = "application/x-quenbrook-layout";

    CDlgLayout(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<void(int)> showPane);

    // The chosen category's layouts from the document's thumbnail lists.
    void FillLayoutList();
    void OnSelChangeCategory(int category);
    void SetTexts();
    // Sets the document's layout-drag fields for item `row` of the shown category.
    void ArmDrag(int row);
    // ArmDrag, then the drag itself.
    void OnBeginDrag(int row);
    // A drag ended without a taker.
    void OnDragEndedOutside();

    QListWidget *List() const { return m_List; }
    QComboBox *Category() const { return m_Category; }

private:
    std::function<CDrelmoDoc *()> m_doc;
    std::function<void(int)> m_showPane;
    QListWidget *m_List = nullptr;
    QComboBox *m_Category = nullptr;
    QPushButton *m_btnApplyToAll = nullptr;
};
