// The designer's warning dialogs. Each carries a check box that switches every
// suppressible warning off. Callers show a suppressible warning only while the
// active document's warnings flag is set.
//
// CWarnungen: one button; the caller reads m_bDontShowAgain afterwards and
// updates the flag and the setting itself.
// CWarnungen2: OK and Cancel with the check box, the caller goes on only on OK;
// or, with m_bQuestion = 1, a yes/no question without check box. When its box
// was ticked and OK pressed, its destructor clears the warnings flag and writes
// "Settings"/"Warnungen" = "0".
//
// Texts (caption, heading, buttons, check box) come from the active document's
// language texts; the message is the caller's. Both are modal and live on the
// caller's stack for one question.
#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// What both warning dialogs share: layout, painted heading, white check box,
// and the message that never takes the keyboard focus.
class CWarnungBase : public QDialog {
    Q_OBJECT
public:
    // → 1 (OK) or 2 (Cancel), as the callers compare.
    int DoModal();

    QString m_strMessage;
    int m_bDontShowAgain = 0;

    QCheckBox *CheckBox() const { return m_check; }
    QPushButton *OkButton() const { return m_btnOK; }
    QPushButton *CancelButton() const { return m_btnCancel; }
    QPlainTextEdit *MessageEdit() const { return m_editText; }

protected:
    CWarnungBase(QWidget *parent, bool withCancel);
    virtual void OnInitDialog() = 0;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void accept() override;
    // Tab stops (and the width) that fit a message of tab-parted columns.
    void FitColumns();

    QFont m_font;
    QPlainTextEdit *m_editText = nullptr;
    QCheckBox *m_check = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

class CWarnungen : public CWarnungBase {
    Q_OBJECT
public:
    explicit CWarnungen(QWidget *parent = nullptr);
    ~CWarnungen() override = default;

protected:
    void OnInitDialog() override;
};

class CWarnungen2 : public CWarnungBase {
    Q_OBJECT
public:
    explicit CWarnungen2(QWidget *parent = nullptr);
    ~CWarnungen2() override;

    int m_bQuestion = 0;

protected:
    void OnInitDialog() override;
};
