// CCDInfoDlg: shown after an order CD has been written. It displays the
// instructions for posting the CD ("best_CD.rtf" of the current language
// folder) and prints them, or an address label for the envelope with the
// shop's postal address fetched from the shop.
//
// Printing goes through a print dialog; PrintInstructions and PrintLabel do
// the drawing on a printer the caller already set up, so they can be used
// without one. The shop is the one of "shop.ini" in use (platform/ShopConfig.h).
#pragma once
#include "platform/TextKeys.h"

#include <QDialog>
#include <QStringList>

class QPrinter;
class QPushButton;
class QTextEdit;

class CCDInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCDInfoDlg(QWidget *parent = nullptr);

    int DoModal();
    void OnInitDialog();

    // The order items written to the disc; when given, they replace the
    // file's "****Path****" placeholder, one per line.
    QStringList m_strItemPaths;

    // One GET of the shop's script; the reply trimmed, at most 511 bytes;
    // empty (after telling the customer) when the shop cannot be reached.
    QString GetShopAddress(const QString &path);
    // Base addresses ("scheme://host[:port]") to ask instead of the shop
    // configuration's; empty texts go back to the configuration.
    static void SetShopHosts(const QString &mainUrl, const QString &partnerUrl);

    void PrintInstructions(QPrinter &printer);
    void PrintLabel(QPrinter &printer, const QString &address);

    QTextEdit *Instructions() const { return m_pText; }
    QPushButton *PrintInstructionsButton() const { return m_pPrintText; }
    QPushButton *PrintLabelButton() const { return m_pPrintLabel; }

public slots:
    void OnPrintInstructions();
    void OnPrintLabel();

private:
    QString T(TextKey key) const;

    QPushButton *m_pPrintText = nullptr;
    QPushButton *m_pPrintLabel = nullptr;
    QTextEdit *m_pText = nullptr;
};
