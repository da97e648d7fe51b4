// A question with two buttons whose texts the owner chooses: the right button
// answers OK, the left one, Esc and closing the window answer Cancel.
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

class CDlgClose : public QDialog {
    Q_OBJECT
public:
    explicit CDlgClose(QWidget *parent = nullptr);
    // Set before exec().
    QString m_strQuestion;
    QString m_strLeft;
    QString m_strRight;
    void OnInitDialog();

    QPushButton *LeftButton() const { return m_btnLeft; }
    QPushButton *RightButton() const { return m_btnRight; }
    QLabel *Question() const { return m_label; }

private:
    QLabel *m_label = nullptr;
    QPushButton *m_btnLeft = nullptr;
    QPushButton *m_btnRight = nullptr;
};
