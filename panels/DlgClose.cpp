/*
 * Builds a two-button question box that ends through QDialog's reject() and accept(); the owner
 * sets the public text fields, calls OnInitDialog to copy them into the controls, then runs
 * exec().
 */
#include "panels/DlgClose.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDlgClose::CDlgClose(QWidget *parent) : QDialog(parent)
{
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_btnLeft = new QPushButton(this);
    m_btnRight = new QPushButton(this);
    m_btnRight->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addWidget(m_btnLeft);
    row->addStretch();
    row->addWidget(m_btnRight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addLayout(row);
    connect(m_btnLeft, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnRight, &QPushButton::clicked, this, &QDialog::accept);
}

// The label and buttons stay blank until this runs, and a later change of the fields shows only
// after another call.
void CDlgClose::OnInitDialog()
{
    m_label->setText(m_strQuestion);
    m_btnLeft->setText(m_strLeft);
    m_btnRight->setText(m_strRight);
    m_btnRight->setFocus();
}
