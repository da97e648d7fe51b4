// The poster start: the user picks the poster kind and its size before the
// poster is laid out. Every choice is written into the document at once
// (format, page size, project title), so after OK the caller lays out the
// poster with what the document holds. User-interface thread only.
#pragma once
#include <QDialog>
#include <QFont>

class CDrelmoDoc;
class QComboBox;
class QListWidget;

class CDlgFormatPoster : public QDialog {
    Q_OBJECT
public:
    explicit CDlgFormatPoster(CDrelmoDoc &doc, QWidget *parent = nullptr);
    void OnInitDialog();
    void OnKindChanged();
    void OnFormatChanged();

    QComboBox *KindCombo() const { return m_comboKind; }
    QListWidget *FormatList() const { return m_listFormat; }
    int PageWidth() const { return m_nPageWidth; }
    int PageHeight() const { return m_nPageHeight; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The format number (idNr) that kind position k lists; -1 for none.
    int KindNumber(int kind) const;

    CDrelmoDoc &m_doc;
    QListWidget *m_listFormat = nullptr;
    QComboBox *m_comboKind = nullptr;
    QFont m_fontHeading;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
};
