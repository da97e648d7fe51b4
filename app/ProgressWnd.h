// The floating progress window for long work on the user-interface thread
// (loading, saving, generating, packing, exporting): a background picture with
// a heading and a detail line, a bar and a cancel button, the percentage in the
// title. GoModal disables the top-most enabled window of its owner chain until
// the window is destroyed. The caller loops StepIt, PeekAndPump and IsCancelled;
// PeekAndPump dispatches every pending event, so other handlers may run there.
// One remembered position ("Settings"/"X", "Y") serves every instance.
// User-interface thread only; the caller owns the object (as a rule on its stack).
#pragma once
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QProgressBar;
class QPushButton;

class CProgressWnd : public QWidget {
    Q_OBJECT
public:
    CProgressWnd();
    CProgressWnd(QWidget *parent, const QString &title, const QString &cancelLabel, const QString &confirm,
                 bool smooth = true, const QImage *background = nullptr);
    ~CProgressWnd() override;

    // parent null: the main window. False when the window cannot be built.
    bool Create(QWidget *parent, const QString &title, const QString &cancelLabel, const QString &confirm,
                bool smooth = true, const QImage *background = nullptr);
    // The arguments serve only when the window does not exist yet.
    bool GoModal(const QString &title = QStringLiteral("Fortschritt"),
                 const QString &cancelLabel = QStringLiteral(" Abbrechen "),
                 const QString &confirm = QStringLiteral("Sind Sie sicher?"), bool smooth = true,
                 const QImage *background = nullptr);

    void SetRange(int lower, int upper, int step = 1);
    int SetPos(int position);
    int StepIt();
    int OffsetPos(int amount);
    int SetStep(int step);
    void SetText(const QString &text);
    void SetDetailText(const QString &text);
    void Clear();
    void Show();
    void Hide();
    void PeekAndPump(bool cancelOnEscape = true);
    bool IsCancelled() const { return m_bCancelled; }
    void RestoreSettings();
    void SaveSettings();
    bool DestroyWindow();

    bool HasWindow() const { return m_bHasWindow; }
    bool IsModal() const { return m_bModal; }
    QWidget *DisabledOwner() const { return m_pDisabledOwner.data(); }
    QPushButton *CancelButton() const { return m_wndCancel; }
    QProgressBar *ProgressBar() const { return m_wndProgress; }
    QString Text() const { return m_strText; }
    QString DetailText() const { return m_strDetail; }

    bool m_bRememberPosition = true;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ResetDefaults();
    // Paints the area at once when the window is on the screen, else when it gets there.
    void PaintNow(const QRect &area);
    void OnCancel();
    QWidget *OwnerOf(QWidget *w) const;

    QPointer<QWidget> m_pDisabledOwner;
    QPointer<QWidget> m_pOwner;
    bool m_bCancelled = false;
    bool m_bModal = false;
    bool m_bHasWindow = false;
    int m_nPos = 0;
    int m_nPercent = 0;
    int m_nStep = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    QProgressBar *m_wndProgress = nullptr;
    QPushButton *m_wndCancel = nullptr;
    QString m_strTitle;
    QString m_strCancelLabel;
    QString m_strConfirm;
    QImage m_bmpBackground;
    QString m_strText;
    QString m_strDetail;
    QFont m_fontText;

    // When PeekAndPump last asked the window manager for the focus.
    QElapsedTimer m_activationAsked;
    // Set by the event filter while PeekAndPump runs.
    bool m_bPumpEscape = false;
    bool m_bPumpButtonUp = false;
    bool m_bPumpCancelOnEscape = false;
};
