// The preferences dialog: the language of the user interface, the sort order
// of the picture thumbnails, the external picture program and whether the
// order-type question is wanted. The sort order and the program are written
// to the profile the moment the user changes them (Cancel keeps them); the
// order-type box shows the stored choice and is stored on OK; the language is
// taken over by the settings command only after OK, from m_nSelLanguage.
#pragma once
#include <QDialog>

class CLanguageTexts;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

class CDlgPreferences : public QDialog {
    Q_OBJECT
public:
    // texts: the active project's table (languages and labels); language: the
    // project's current language index, -1 for none.
    CDlgPreferences(const CLanguageTexts &texts, int language, QWidget *parent = nullptr);

    int m_nSelLanguage = -1;

    QComboBox *LanguageList() const { return m_cbLanguage; }
    QButtonGroup *SortButtons() const { return m_sortButtons; }
    QLineEdit *ExternalProgram() const { return m_editExtProg; }
    QCheckBox *OrderTypeBox() const { return m_checkOrderType; }
    QGroupBox *OrderTypeGroup() const { return m_groupOrderType; }

    void OnChangeExtProg();
    void accept() override;

private:
    QString m_strProgramFilter;
    QComboBox *m_cbLanguage = nullptr;
    QButtonGroup *m_sortButtons = nullptr;
    QLineEdit *m_editExtProg = nullptr;
    QGroupBox *m_groupOrderType = nullptr;
    QCheckBox *m_checkOrderType = nullptr;
};
