// The small modal dialog in which the wizards' previews take the text of a
// text frame with its font and colour. The caller presets the three values,
// runs it, and on OK takes them back; any other end leaves them untouched.
// For cards it also offers the recipient-name placeholder "<NAME>".
#pragma once
#include "document/Colorref.h"

#include <QDialog>
#include <QFont>

class CColourPicker;
class CFontPreviewCombo;
class CDrelmoDoc;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class CAssistentText : public QDialog {
    Q_OBJECT
public:
    explicit CAssistentText(CDrelmoDoc *doc, QWidget *parent = nullptr);

    // In and out. The text comes back with CR LF line breaks.
    QString m_strText;
    QString m_strFont;
    COLORREF m_crText = 0;

    int exec() override;
    void accept() override;

    // Handlers, public for tests.
    void OnSelChangeFont(const QString &face);
    void OnColourSelEndOK(COLORREF colour);
    void OnAddNamePlaceholder();

    QPlainTextEdit *m_pEdit = nullptr;
    CFontPreviewCombo *m_pFontBox = nullptr;
    CColourPicker *m_pColour = nullptr;
    QLabel *m_pNameLabel = nullptr;
    QPushButton *m_pNameButton = nullptr;
    QPushButton *m_pOk = nullptr, *m_pCancel = nullptr;
    QFont m_fontEdit;

    // Brings the controls to the preset values; exec() does this itself,
    // tests that do not run the dialog call it.
    void OnInitDialog();

private:
    CDrelmoDoc *m_pDoc;
    bool m_bInitialised = false;
};
