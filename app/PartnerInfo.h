// A short notice that the order is carried out by the shop's partner, with a
// check box "do not show again". Ticking the box and closing the notice writes
// "Settings"/"Info" = 1 when the dialog goes; the caller is expected to look
// at that value before showing the notice again.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class CPartnerInfo : public QDialog {
    Q_OBJECT
public:
    explicit CPartnerInfo(QWidget *parent = nullptr);
    ~CPartnerInfo() override;

    // Shows the notice modally over parent (the main window when null) and
    // forgets it again: the whole life of one notice.
    static void ShowNotice(QWidget *parent = nullptr);

    // Whether the box "do not show again" is ticked; unticked when it opens.
    int m_nCheckState = 0;

    QLabel *Notice() const { return m_notice; }
    QCheckBox *DontShowBox() const { return m_check; }
    QPushButton *OkButton() const { return m_ok; }

private:
    void OnDontShowClicked();

    QLabel *m_notice = nullptr;
    QCheckBox *m_check = nullptr;
    QPushButton *m_ok = nullptr;
};
