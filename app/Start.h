// The welcome window shown at the end of the photo-book wizard: three texts
// on a painted background, "Weiter >" and a box that switches the window off
// for later runs (profile "Settings"/"Start" = 1, written when the window is
// destroyed with the box ticked). User-interface thread only.
#pragma once
#include <QDialog>

class CLanguageTexts;
class QCheckBox;
class QPushButton;

class CStart : public QDialog {
    Q_OBJECT
public:
    explicit CStart(const CLanguageTexts &texts, QWidget *parent = nullptr);
    ~CStart() override;

    // Whether the window is to be shown: the profile value is not 1.
    static bool ShouldShow();

    QCheckBox *DontShowBox() const { return m_chkDontShow; }
    QPushButton *NextButton() const { return m_btnNext; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const CLanguageTexts &m_texts;
    QCheckBox *m_chkDontShow = nullptr;
    QPushButton *m_btnNext = nullptr;
    bool m_nCheckState = false;
};
