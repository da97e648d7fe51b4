// A text that works as a link: drawn in the link colour, in the hover colour
// while the pointer is over it, in the visited colour once it was opened. A
// click opens the target through the desktop seam; only http, https and file
// addresses are opened, and never through a command line built from text.
// User-interface thread only.
#pragma once
#include "document/Colorref.h"

#include <QLabel>
#include <QString>

class CLanguageTexts;

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(const QString &text = QString(), QWidget *parent = nullptr);

    void SetURL(const QString &target);
    QString GetURL() const { return m_strTarget; }
    void SetColours(COLORREF link, COLORREF visited, COLORREF hover);
    void SetVisited(bool visited);
    bool IsVisited() const { return m_bVisited; }
    bool IsOverLink() const { return m_bOverLink; }
    void SetUnderlineMode(int mode);
    int GetUnderlineMode() const { return m_nUnderline; }
    void SetFitToText(bool fit);
    // The language the failure message speaks; without one it is German.
    void SetTexts(const CLanguageTexts *texts) { m_pTexts = texts; }
    COLORREF CurrentColour() const;

    // Opens the target; false (with the message) when it is refused or nothing took it.
    bool OpenTarget();
    // Whether the target may be opened at all: an http, https or file address.
    static bool IsOpenableAddress(const QString &target);
    // The message for a failed opening with this result code.
    static QString ErrorText(int result);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Restyle();
    void FitWindowToText();

    COLORREF m_crLink = RGBref(0, 0, 238);
    COLORREF m_crVisited = RGBref(85, 26, 139);
    COLORREF m_crHover = RGBref(255, 0, 0);
    bool m_bOverLink = false;
    bool m_bVisited = false;
    int m_nUnderline = -1;
    bool m_bFitToText = true;
    QString m_strTarget;
    const CLanguageTexts *m_pTexts = nullptr;
};
