// The launcher's information dialog: the language's "info.rtf" in a read-only
// text box with a close button. Nothing in the launcher opens it yet; it is
// ready for a menu or button that will.
#pragma once
#include <QDialog>
#include <QString>

class CStarterTexts;
class QTextEdit;

class CInfo : public QDialog {
    Q_OBJECT
public:
    // languagePath is the chosen language's folder, ending with '/'.
    CInfo(const CStarterTexts &texts, const QString &languagePath, QWidget *parent = nullptr);
    QTextEdit *Text() const { return m_pText; }
    // Whether "info.rtf" was read; when not, the user was told why.
    bool Loaded() const { return m_bLoaded; }

private:
    QTextEdit *m_pText = nullptr;
    bool m_bLoaded = false;
};
