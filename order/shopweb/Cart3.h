// The cart wizard's pages after the order is placed. CCart3 finds the order's
// files, shows their size with the time a transfer takes at two line speeds,
// and lets the customer choose between sending them online now (the send
// page's HTTP send) and posting them on a CD (the CD writing dialog). It fills
// the project's list of files awaiting transmission and records the chosen
// hand-over in m_nMode, which the send page reads.
//
// CCart2 is an information page that the sheet builds but does not show.
#pragma once
#include "order/shopweb/CartPage.h"

namespace qb {
class ProgressWindow;
}

class CCart2 : public CCartPage {
    Q_OBJECT
public:
    explicit CCart2(CCartOnline &sheet);
    void OnInitPage() override;
    void OnSetActive() override;

private:
    QFont m_fontTitle, m_fontBold, m_fontText;
};

class CCart3 : public CCartPage {
    Q_OBJECT
public:
    static constexpr int kItems = 50;

    explicit CCart3(CCartOnline &sheet);
    void OnInitPage() override;
    void OnSetActive() override;

    // Button 1001: the chosen option's action.
    void OnNext();
    // Button 1199: online transfer by the send page.
    void OnTransfer();
    // Button 1201: a CD by post.
    void OnSendByPost();
    // Button 1200 (hidden and disabled): copies the order's files to a folder
    // the customer chooses, to be sent later.
    void OnSendLater();

    QString m_strSizeText;
    QString m_strTimeText;
    int m_nMode = 0;          // 0 none yet, 1 online, 2 CD by post, 3 copied
    quint64 m_nTotalSize = 0; // bytes of the order files found
    QString m_strItemPaths[kItems];

private:
    // Copies source to target, the bar counting steps for every 4096 bytes
    // on from position; false when the customer cancelled.
    bool CopyFile(const QString &source, const QString &target, qb::ProgressWindow &progress, qint64 &position,
                  int steps);
    QFont m_fontTitle, m_fontBold, m_fontText;
    QRadioButton *m_pOnline = nullptr;
};
