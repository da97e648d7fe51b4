// CBurn_Dialog: writes finished orders (an order file or an order folder per
// item) to a recordable CD that the customer posts to the shop. It lists the
// drives, checks the inserted medium and its room every two seconds until it
// is accepted, builds the disc from the items and shows the burn's progress.
//
// The caller fills m_strItems and m_nNeededBytes, then calls DoModal():
// QDialog::Accepted once a burn succeeded and the customer pressed the finish
// button, QDialog::Rejected when the customer cancelled or the burn failed.
// Only after a successful burn are the items taken off the document's
// transfer list, so a failed disc never loses an order.
//
// The engine's completion callback runs on its writer thread; it only posts a
// queued call to this dialog, which then updates its controls on the UI
// thread.
#pragma once
#include "burn/DiscBurner.h"
#include "platform/TextKeys.h"

#include <QDialog>
#include <QFont>
#include <QString>
#include <QTimer>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class CDrelmoDoc;

class CBurn_Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kItems = 50;

    // Without an access object the machine's drives are scanned.
    explicit CBurn_Dialog(QWidget *parent = nullptr, std::unique_ptr<burn::DriveAccess> access = nullptr);
    ~CBurn_Dialog() override;

    int DoModal();
    // Fills the drive list and runs the first drive check (DoModal does it).
    void OnInitDialog();

    QString m_strItems[kItems];
    quint64 m_nNeededBytes = 0;
    bool m_bFinished = false;
    bool m_bMediumAccepted = false;
    bool m_bFailed = false;

    // For tests and the log: what the customer sees.
    QString LogText() const;
    QPushButton *BurnButton() const { return m_pBurn; }
    QPushButton *CancelButton() const { return m_pCancel; }
    QComboBox *DriveList() const { return m_pDrives; }
    QLabel *PercentLabel() const { return m_pPercent; }
    QProgressBar *Progress() const { return m_pProgress; }
    burn::DiscBurner &Engine() { return m_burner; }

public slots:
    void OnDriveChanged();
    void OnBurn();
    void OnVerify();
    // Called on the UI thread when the engine has finished (queued).
    void OnBurnFinished(int failed);
    void OnVerifyFileResult(int fileIndex, int flag);
    // The 2-second medium check and the 100 ms progress update.
    void OnMediumTimer();
    void OnProgressTimer();

protected:
    void paintEvent(QPaintEvent *event) override;
    void reject() override;

private:
    static void OnBurnDone(int driveIndex, int failed, void *context);
    static void LeaveOutOrderNotes(burn::DirectoryNode &folder);
    static void OnVerifyFile(int driveIndex, int fileIndex, int flag, void *context);
    void AppendLog(const QString &line);
    void CheckFreeSpace();
    void OnVerifyTimer();
    void SetPercent(double percent);
    void EndRun();
    QString T(TextKey key) const;

    burn::DiscBurner m_burner;
    QFont m_titleFont, m_textFont;
    QComboBox *m_pDrives = nullptr;
    QPlainTextEdit *m_pLog = nullptr;
    QLabel *m_pPercent = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QPushButton *m_pBurn = nullptr;
    QPushButton *m_pCancel = nullptr;
    QTimer m_progressTimer, m_verifyTimer, m_mediumTimer;
    bool m_bBurning = false;
};
