// The small questions around putting a product into the shop's cart: the
// reminder to check the preview, the product's name, whether to replace the
// cart's item, whether to open the cart now, and the online/offline choice.
// Each is built by its caller without a parent, run modally and read after.
// The explanatory texts are painted on the grey background, as the shop's other
// dialogs do; controls are named "id<number>" after their command numbers.
#pragma once
#include <QDialog>
#include <QFont>
#include <QString>

#include <functional>

class CDrelmoDoc;
class CLanguageTexts;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CCartDialogBase : public QDialog {
    Q_OBJECT
public:
    // "/n" in a language text stands for a line break.
    static QString Multiline(QString text);
    // Esc, the close box and a cancel button end with 2, as callers compare.
    void reject() override { done(2); }

protected:
    CCartDialogBase(const CLanguageTexts *texts, QWidget *parent);
    QString Text(int key) const;
    struct PaintedText {
        QString text;
        QColor colour;
        const QFont *font;
        QRect rect;
        bool wrap;
    };
    void PaintTexts(int bandHeight, const std::vector<PaintedText> &texts);
    QPushButton *AddButton(int id, const QString &text, QRect geometry, bool isDefault = false);
    QRadioButton *AddOption(int id, const QString &text, QRect geometry);

    const CLanguageTexts *m_pTexts;
};

class CCart_Test_Preview : public CCartDialogBase {
    Q_OBJECT
public:
    explicit CCart_Test_Preview(CDrelmoDoc *doc, QWidget *parent = nullptr);
    void OnPreview();
    // Opens the preview; the designer's preview dialog unless a test replaces it.
    static void SetPreviewRunner(std::function<void(CDrelmoDoc *)> runner);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CDrelmoDoc *m_pDoc;
    QFont m_font;
};

class CCartName : public QDialog {
    Q_OBJECT
public:
    explicit CCartName(QWidget *parent = nullptr);
    void accept() override; // OnOK: the edit's text, unchanged, becomes the name
    void showEvent(QShowEvent *event) override;

    QString m_strName;

private:
    QLineEdit *m_edit;
};

class CCartReplace : public CCartDialogBase {
    Q_OBJECT
public:
    explicit CCartReplace(const CLanguageTexts *texts, QWidget *parent = nullptr);
    void OnInsert() { done(1271); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
};

class CCartAdd : public CCartDialogBase {
    Q_OBJECT
public:
    explicit CCartAdd(const CLanguageTexts *texts, QWidget *parent = nullptr);
    void accept() override; // OnOK: 1 when "start the order" is checked, else 2

    int m_nChoice = 0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
    QRadioButton *m_start;
};

class CCartSelect : public CCartDialogBase {
    Q_OBJECT
public:
    explicit CCartSelect(const CLanguageTexts *texts, QWidget *parent = nullptr);
    void accept() override; // OnOK: stores "cart_select" and the order-type flag

    int m_nSelect = 0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_bold;
    QFont m_normal;
    QRadioButton *m_online;
    QRadioButton *m_offline;
};

// Whether the online/offline question is wanted, the preferences' "Dialog für
// Bestellungsart anzeigen": the maker's value "cart_q", "0" for yes and "1"
// for no (no value: no). The preferences and the online/offline choice both
// keep it, and both through these two.
bool OrderTypeQuestionWanted();
void SetOrderTypeQuestionWanted(bool wanted);

// Installs the dialogs above as the cart's questions (see Cart.h); openCart is
// what the cart command runs. The frame choice already installed stays.
void InstallCartDialogs(std::function<void(CDrelmoDoc &)> openCart);
