/*
 * Builds a small fixed-size notice with a check box and stores the user's wish not to see it
 * again. The click handler keeps the box's state in a member, and the destructor writes it out, so
 * however the dialog is closed, the tick counts.
 */
#include "app/PartnerInfo.h"

#include "app/ActiveProject.h"
#include "app/DialogUnits.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

CPartnerInfo::CPartnerInfo(QWidget *parent) : QDialog(parent ? parent : qb::mainWindow())
{
    const CLanguageTexts &texts = qb::activeTexts();
    const qb::DialogUnits &du = qb::kShellDlgUnits;
    setObjectName(QStringLiteral("PartnerInfo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(texts.Text(TextKey::PartnerInfo2));
    setFixedSize(du.size(186, 87));

    m_notice = new QLabel(texts.Text(TextKey::PartnerInfo0), this);
    m_notice->setGeometry(du.rect(7, 7, 172, 37));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_check = new QCheckBox(texts.Text(TextKey::PartnerInfo1), this);
    m_check->setGeometry(du.rect(7, 51, 172, 10));
    // Only clicked is connected, so setChecked called from code changes the box but not
    // m_nCheckState; a click does both.
    connect(m_check, &QCheckBox::clicked, this, &CPartnerInfo::OnDontShowClicked);

    m_ok = new QPushButton(texts.Text(TextKey::ButtonOK), this);
    m_ok->setGeometry(du.rect(129, 66, 50, 14));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

CPartnerInfo::~CPartnerInfo()
{
    // Only a ticked box is written: an unticked one leaves the stored value as it was, not reset
    // to 0.
    if (m_nCheckState)
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("Info"), 1);
}

void CPartnerInfo::ShowNotice(QWidget *parent)
{
    // The notice lives on the stack, so its destructor stores the choice before this call returns.
    CPartnerInfo notice(parent);
    notice.m_ok->setFocus();
    notice.exec();
}

void CPartnerInfo::OnDontShowClicked() { m_nCheckState = m_check->isChecked() ? 1 : 0; }
