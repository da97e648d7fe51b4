// The question after a failed FTP transfer of the cart's orders: the summary
// of what went out and what did not, and two ways on: "send by FTP again"
// (Accepted) or "write the rest to a CD" (Rejected, also Esc and the close box).
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class CDialog_FTP_CD : public QDialog {
public:
    explicit CDialog_FTP_CD(QWidget *parent = nullptr);

    // Sets the texts (buttons from the active language), then runs the dialog.
    int DoModal();
    void OnInitDialog();

    QString m_strText; // the summary; the caller sets it before DoModal

    QPushButton *FtpButton() const { return m_btnFtp; }
    QPushButton *CdButton() const { return m_btnCd; }
    QLabel *TextLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text = nullptr;
    QPushButton *m_btnFtp = nullptr;
    QPushButton *m_btnCd = nullptr;
};
