// The transfer progress dialog: a modeless window with a looping animation, a
// status line and a bar, the percentage in its title and a cancel button. A
// confirmed cancel only sets the caller's cancel event; the caller polls the
// event, ends its transfer and destroys the dialog. Moving the bar (SetPos) also
// dispatches every pending event of the thread, so other handlers may run there.
// User-interface thread only; the caller owns the dialog and the event.
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class CProgressAnimation;
namespace qb { class ManualResetEvent; }

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget *ignoredParent = nullptr);
    ~CProgressDlg() override;

    // Creates and shows the window; the event is set when the user confirms a cancel.
    bool Create(QWidget *parent, qb::ManualResetEvent *cancelEvent);
    void SetCaption(const QString &caption) { m_strCaption = caption; }
    void SetStatus(const QString &text);
    void SetSubStatus(const QString &) {}
    void SetRange(int upper);
    void SetPos(int position);
    bool DestroyWindow();
    bool HasWindow() const { return m_bCreated; }
    // Dispatches every pending event of the thread (SetPos does so first).
    void PumpMessages();

    QPushButton *CancelButton() const { return m_btnCancel; }
    QProgressBar *ProgressBar() const { return m_ctlProgress; }
    QString StatusText() const;

    int m_nAnimationId = 323; // which animation plays; every caller uses 323

    void reject() override; // Esc and the close box ask like the cancel button
    void accept() override {} // Enter does nothing

protected:
    virtual void OnCancel();
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OnCancelButton();
    void UpdatePercent(int position);

    CProgressAnimation *m_ctlAnimation = nullptr;
    QProgressBar *m_ctlProgress = nullptr;
    QLabel *m_ctlStatus = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QString m_strCaption;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 1;
    qb::ManualResetEvent *m_hCancelEvent = nullptr;
    bool m_bCreated = false;
};
