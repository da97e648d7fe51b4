#include "app/Warnungen.h"

#include "app/ActiveProject.h"
#include "app/Artwork.h"
#include "app/DialogUnits.h"
#include "platform/LanguageTexts.h"
#include "platform/Warning.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextOption>

#include <cmath>

namespace {
// "Microsoft Sans Serif" 10 (its stand-in runs a little wider): dialog units to pixels.
constexpr qb::DialogUnits kUnits{1.85, 2.0};

QString text(TextKey key) { return qb::activeTexts().Text(key); }
} // namespace

CWarnungBase::CWarnungBase(QWidget *parent, bool withCancel)
    : QDialog(parent ? parent : qb::mainWindow())
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Warnung"));
    setFixedSize(kUnits.size(155, 176));
    QFont dialogFont(QStringLiteral("Microsoft Sans Serif"));
    dialogFont.setPixelSize(13);
    setFont(dialogFont);

    auto *picture = new QLabel(this);
    picture->setPixmap(QPixmap::fromImage(qb::resourceBitmap(139)));
    picture->setGeometry(kUnits.rect(97, 0, 50, 49));
    picture->setAlignment(Qt::AlignCenter);

    m_editText = new QPlainTextEdit(this);
    m_editText->setGeometry(kUnits.rect(7, 48, 140, 104));
    m_editText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editText->setTextInteractionFlags(Qt::NoTextInteraction);
    m_editText->installEventFilter(this);

    m_check = new QCheckBox(QStringLiteral("Warnungen Deaktivieren"), this);
    m_check->setGeometry(kUnits.rect(7, 37, 90, 9));

    if (withCancel) {
        m_btnOK = new QPushButton(QStringLiteral("Weiter"), this);
        m_btnOK->setGeometry(kUnits.rect(41, 158, 52, 11));
        m_btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
        m_btnCancel->setGeometry(kUnits.rect(98, 158, 50, 11));
        m_btnCancel->setAutoDefault(false);
        connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        m_btnOK = new QPushButton(QStringLiteral("Schliessen"), this);
        m_btnOK->setGeometry(kUnits.rect(7, 156, 140, 12));
    }
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);

    m_font = QFont(QStringLiteral("Tahoma"));
    m_font.setPixelSize(18);
    m_font.setWeight(QFont::DemiBold);
}

void CWarnungBase::FitColumns()
{
    // A message of tab-parted columns (the wizards' quality report) gets a tab
    // stop after the widest entry of each column, whatever the language's words;
    // a report wider than the box widens the dialog instead of wrapping a row.
    QList<qreal> widest;
    const QFontMetricsF metrics(m_editText->font());
    for (const QString &line : m_strMessage.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        if (!line.contains(QLatin1Char('\t')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (widest.size() <= i)
                widest << 0;
            widest[i] = qMax(widest[i], metrics.horizontalAdvance(cells[i]));
        }
    }
    if (widest.isEmpty())
        return;
    const qreal gap = metrics.horizontalAdvance(QStringLiteral("MM"));
    QList<QTextOption::Tab> tabs;
    qreal at = 0;
    for (qsizetype i = 0; i + 1 < widest.size(); ++i) {
        at += widest[i] + gap;
        tabs << QTextOption::Tab(at, QTextOption::LeftTab);
    }
    QTextOption option = m_editText->document()->defaultTextOption();
    option.setTabs(tabs);
    m_editText->document()->setDefaultTextOption(option);
    // Room for the text, the document's margins, the scroll bar and the frame.
    const int needed = int(std::ceil(at + widest.last() + 2 * m_editText->document()->documentMargin())) +
                       m_editText->verticalScrollBar()->sizeHint().width() + 2 * m_editText->frameWidth() + 2;
    const int extra = needed - m_editText->width();
    if (extra <= 0)
        return;
    setFixedSize(width() + extra, height());
    m_editText->resize(m_editText->width() + extra, m_editText->height());
    // The picture and the buttons keep their places at the right edge.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w != m_editText && w != m_check && w->x() > m_editText->x())
            w->move(w->x() + extra, w->y());
    if (!m_btnCancel) // the one button spans the box
        m_btnOK->resize(m_btnOK->width() + extra, m_btnOK->height());
}

int CWarnungBase::DoModal()
{
    m_editText->setPlainText(m_strMessage);
    FitColumns();
    m_check->setChecked(m_bDontShowAgain != 0);
    OnInitDialog();
    m_btnOK->setFocus();
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CWarnungBase::accept()
{
    // The box is read back only when the dialog closes with OK.
    m_bDontShowAgain = !m_check->isHidden() && m_check->isChecked() ? 1 : 0;
    QDialog::accept();
}

bool CWarnungBase::eventFilter(QObject *watched, QEvent *event)
{
    // The message scrolls but never holds the focus: Enter always means OK.
    if (watched == m_editText && event->type() == QEvent::FocusIn)
        m_btnOK->setFocus();
    return QDialog::eventFilter(watched, event);
}

void CWarnungBase::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(131, 143, 173));
    p.setFont(m_font);
    // Only explicit line breaks start a new line: the heading is not wrapped.
    p.drawText(QRect(QPoint(15, 45), QPoint(300, 130)), Qt::AlignLeft | Qt::AlignTop,
               text(TextKey::WarnungenText1));
}

CWarnungen::CWarnungen(QWidget *parent) : CWarnungBase(parent, false) {}

void CWarnungen::OnInitDialog()
{
    m_check->setText(text(TextKey::WarnungenText2));
    m_btnOK->setText(text(TextKey::ButtonClose));
    setWindowTitle(text(TextKey::WarnungenCaption));
}

CWarnungen2::CWarnungen2(QWidget *parent) : CWarnungBase(parent, true) {}

CWarnungen2::~CWarnungen2()
{
    if (m_bDontShowAgain) {
        qb::setWarningsShown(qb::activeWarningsFlag(), false);
    }
}

void CWarnungen2::OnInitDialog()
{
    if (m_bQuestion) {
        m_check->hide();
        m_check->setChecked(false);
        m_btnOK->setText(text(TextKey::ButtonYes));
        m_btnCancel->setText(text(TextKey::ButtonNo));
    } else {
        m_check->setText(text(TextKey::WarnungenText2));
        m_btnOK->setText(text(TextKey::ButtonOK));
        m_btnCancel->setText(text(TextKey::ButtonCancel));
    }
    setWindowTitle(text(TextKey::WarnungenCaption));
}
