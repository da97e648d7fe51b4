// The About box of Help > Info: the program's icon and name over the About
// text of the language ("quenbrook.rtf" in the language's data folder), on
// white. A missing text file is reported and the box opens with an empty text.
#pragma once
#include <QDialog>

class CDrelmoDoc;
class QPushButton;
class QTextEdit;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const CDrelmoDoc &doc, QWidget *parent = nullptr);
    // Caption and button from the language texts, then the About text.
    void OnInitDialog();
    // The file the box shows.
    static QString TextFile(const CDrelmoDoc &doc);

    QTextEdit *Text() const { return m_pText; }
    QPushButton *OkButton() const { return m_pOk; }

private:
    const CDrelmoDoc &m_doc;
    QTextEdit *m_pText = nullptr;
    QPushButton *m_pOk = nullptr;
    QLabel *m_pSubtitle = nullptr;
};
