/*
 * Builds the whole dialog in the constructor from the given texts and the values stored in the
 * profile, after which the signal connections carry the user's choices on. The text table is not
 * kept: the one text needed later, the name of the program filter, is held in m_strProgramFilter.
 * Each setting has its own moment of storing, so a new control needs a decision whether Cancel
 * should undo it.
 */
#include "app/DlgPreferences.h"

#include "order/CartDialogs.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const QString kSettings = QStringLiteral("Settings");
}

CDlgPreferences::CDlgPreferences(const CLanguageTexts &texts, int language, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgPreferences"));
    setWindowTitle(texts.Text(TextKey::attitudeCaption));
    m_strProgramFilter = texts.Text(TextKey::attitudeProgramFilter);
    auto *layout = new QVBoxLayout(this);

    auto *groupLanguage = new QGroupBox(texts.Text(TextKey::attitudeText6), this);
    auto *languageLayout = new QVBoxLayout(groupLanguage);
    m_cbLanguage = new QComboBox(groupLanguage);
    // Position i is language i, so the index the list reports is a language index.
    for (int i = 0; i < texts.GetLanguageCount(); ++i)
        m_cbLanguage->insertItem(i, texts.LanguageName(i));
    // An index outside the list, such as -1, shows no selection, while m_nSelLanguage still keeps
    // the value passed in.
    m_cbLanguage->setCurrentIndex(language >= 0 && language < m_cbLanguage->count() ? language : -1);
    m_nSelLanguage = language;
    // Connected only after the list is filled: inserting the first item already selects it, and
    // that signal would otherwise overwrite m_nSelLanguage.
    connect(m_cbLanguage, &QComboBox::currentIndexChanged, this, [this](int i) { m_nSelLanguage = i; });
    languageLayout->addWidget(m_cbLanguage);
    layout->addWidget(groupLanguage);

    auto *groupSort = new QGroupBox(texts.Text(TextKey::attitudeText1), this);
    auto *sortLayout = new QVBoxLayout(groupSort);
    m_sortButtons = new QButtonGroup(this);
    const TextKey sortKeys[] = {TextKey::attitudeText2, TextKey::attitudeText3, TextKey::attitudeText4,
                                TextKey::attitudeText5};
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(texts.Text(sortKeys[i]), groupSort);
        // The button's id is the number stored as Sort_opt, so reordering sortKeys would change
        // the meaning of values already in users' profiles.
        m_sortButtons->addButton(radio, i);
        sortLayout->addWidget(radio);
    }
    int sort = qb::Profile::getInt(kSettings, QStringLiteral("Sort_opt"), 0);
    // A stored value outside 0 to 3, say 7, falls back to 0; button() returns null for an unknown
    // id and the next line would dereference it.
    if (sort < 0 || sort > 3)
        sort = 0;
    // Checking a button in code does not emit idClicked, so opening the dialog writes nothing.
    m_sortButtons->button(sort)->setChecked(true);
    // Written at once: the picture list reads it while the dialog is still open.
    connect(m_sortButtons, &QButtonGroup::idClicked, this,
            [](int id) { qb::Profile::writeInt(kSettings, QStringLiteral("Sort_opt"), id); });
    layout->addWidget(groupSort);

    auto *groupProg = new QGroupBox(texts.Text(TextKey::attitudeText9), this);
    auto *progLayout = new QVBoxLayout(groupProg);
    m_editExtProg = new QLineEdit(qb::Profile::getString(kSettings, QStringLiteral("ExtProg")), groupProg);
    m_editExtProg->setReadOnly(true);
    auto *change = new QPushButton(texts.Text(TextKey::attitudeText10), groupProg);
    connect(change, &QPushButton::clicked, this, &CDlgPreferences::OnChangeExtProg);
    progLayout->addWidget(m_editExtProg);
    progLayout->addWidget(change);
    layout->addWidget(groupProg);

    m_groupOrderType = new QGroupBox(texts.Text(TextKey::attitudeText8), this);
    auto *orderLayout = new QVBoxLayout(m_groupOrderType);
    m_checkOrderType = new QCheckBox(texts.Text(TextKey::attitudeText7), m_groupOrderType);
    m_checkOrderType->setChecked(OrderTypeQuestionWanted());
    orderLayout->addWidget(m_checkOrderType);
    layout->addWidget(m_groupOrderType);
    // The group is shown only if the language has a text for BestellenText0. When it is hidden,
    // accept() stores the box's state as it was read above.
    m_groupOrderType->setVisible(!texts.Text(TextKey::BestellenText0).isEmpty());

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(texts.Text(TextKey::ButtonOK), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(texts.Text(TextKey::ButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgPreferences::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgPreferences::reject);
    layout->addWidget(buttons);
}

void CDlgPreferences::OnChangeExtProg()
{
    qb::FileDialogRequest request;
    request.initialName = m_editExtProg->text();
    // The filter is a name followed by its pattern; "Programs" would become "Programs|*|", which
    // lets every file be chosen.
    request.filter = m_strProgramFilter + QStringLiteral("|*|");
    const QString path = qb::openFileDialog(request);
    // The user cancelled: the stored program and the field stay as they were.
    if (path.isEmpty())
        return;
    qb::Profile::writeString(kSettings, QStringLiteral("ExtProg"), path);
    m_editExtProg->setText(path);
}

void CDlgPreferences::accept()
{
    // Stored before the dialog closes, so that code running after exec() already finds the new
    // choice.
    SetOrderTypeQuestionWanted(m_checkOrderType->isChecked());
    QDialog::accept();
}
