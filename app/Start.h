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
    // The film button: created hidden and disabled, so nothing reaches it.
    QPushButton *FilmButton() const { return m_btnFilm; }
    // Hides the window and opens the introduction film in the desktop's
    // player; the window's modal run goes on.
    void OnStartFilm();
    // Where the film is: "inetdownload.avi" in the program folder.
    static QString FilmPath();
    // Where the window draws its picture of bitmap 366 or 369.
    static QRect PictureRect(int bitmap);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const CLanguageTexts &m_texts;
    QCheckBox *m_chkDontShow = nullptr;
    QPushButton *m_btnNext = nullptr;
    QPushButton *m_btnFilm = nullptr;
    bool m_nCheckState = false;
};
