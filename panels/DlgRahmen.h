// Before an order or a cart request: the frame of a canvas poster, or the
// option and number of cards, with the price of the choice. The entries are
// the "*.ppr" (frames) or "*.kru" (card options) pictures of the language's
// data folder; an entry's title names its priced article in parentheses, or
// is the article's name itself. After OK the owner reads the choice, the
// count and the article number. User-interface thread only.
#pragma once
#include <QDialog>
#include <QImage>

class CDrelmoDoc;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class CDlgRahmen : public QDialog {
    Q_OBJECT
public:
    explicit CDlgRahmen(CDrelmoDoc &doc, QWidget *parent = nullptr);
    void OnInitDialog();
    void OnChoiceChanged();
    // The count as the spin sets it: below 1 is 0, above 199 is 200.
    void OnCountChanged(int n);

    // The price of count pieces of a choice for the document's current format;
    // the article number of the price entry that matched (0 when none did).
    static float Price(const CDrelmoDoc &doc, const QString &choice, int count, int *articleNumber);
    // The article name an entry's title stands for.
    static QString ArticleName(const QString &choice);

    QString m_strChoice;
    int m_nCount = 0;
    int m_nArticleNumber = 0;

    QComboBox *ChoiceCombo() const { return m_comboChoice; }
    QSpinBox *CountSpin() const { return m_spinCount; }
    QLabel *PriceLabel() const { return m_labelPrice; }
    // Says that the price shown includes VAT; shown with the price.
    QLabel *GrossNote() const { return m_labelGross; }
    bool IsPictureLoaded() const { return m_bPictureLoaded; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString Extension() const;
    // Shows the price of the choice and the count; returns it.
    float ShowPrice();

    CDrelmoDoc &m_doc;
    QImage m_picture;
    bool m_bPictureLoaded = false;
    bool m_bRetrying = false;
    QComboBox *m_comboChoice = nullptr;
    QSpinBox *m_spinCount = nullptr;
    QLabel *m_labels[4] = {};
    QLabel *m_labelPrice = nullptr;
    QLabel *m_labelGross = nullptr;
    QPushButton *m_btnInfo = nullptr;
    QWidget *m_pictureArea = nullptr;
};
