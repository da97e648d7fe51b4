/*
 * Draws a fixed-size welcome dialog by hand and lays its few child widgets over the painting.
 * Widget positions and painted rectangles are separate pixel constants, so moving one means
 * checking the other. The tick travels from the box through m_nCheckState to the destructor, and
 * ShouldShow reads the stored value back before a later run.
 */
#include "app/Start.h"

#include "app/Artwork.h"

#include "platform/LanguageTexts.h"
#include "platform/DataFolder.h"
#include "platform/Desktop.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

// Keeps a reference to the texts, which must outlive the window because every repaint reads them
// again.
CStart::CStart(const CLanguageTexts &texts, QWidget *parent) : QDialog(parent), m_texts(texts)
{
    setObjectName(QStringLiteral("Start"));
    setWindowTitle(QString());
    setFixedSize(434, 382);
    m_chkDontShow = new QCheckBox(texts.Text(TextKey::StartText4), this);
    m_chkDontShow->setGeometry(147, 304, 242, 16);
    connect(m_chkDontShow, &QCheckBox::toggled, this, [this](bool on) { m_nCheckState = on; });
    m_btnNext = new QPushButton(texts.Text(TextKey::ButtonNext), this);
    m_btnNext->setGeometry(348, 348, 75, 23);
    m_btnNext->setDefault(true);
    m_btnFilm = new QPushButton(QStringLiteral("Film starten"), this);
    m_btnFilm->setGeometry(28, 197, 96, 96);
    m_btnFilm->hide();
    m_btnFilm->setEnabled(false);
    connect(m_btnFilm, &QPushButton::clicked, this, &CStart::OnStartFilm);
    // "Weiter >" ends the window like Escape.
    connect(m_btnNext, &QPushButton::clicked, this, &CStart::reject);
}

CStart::~CStart()
{
    // Writes only when ticked; an unticked box leaves the stored value as it was.
    if (m_nCheckState)
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("Start"), 1);
}

QString CStart::FilmPath() { return qb::dataPath(QStringLiteral("inetdownload.avi")); }

void CStart::OnStartFilm()
{
    hide();
    // A film the desktop cannot open is not reported.
    qb::desktop().openAddress(QUrl::fromLocalFile(FilmPath()));
}

// Picture 366 ends flush with the window's right edge, 330 + 104 = 434, and fills the 90-pixel
// band. Painting uses only the top-left corner, so these sizes don't scale the image. Other
// numbers give a null rectangle.
QRect CStart::PictureRect(int bitmap)
{
    switch (bitmap) {
    case 366:
        return QRect(QPoint(330, 0), QSize(104, 90));
    case 369:
        return QRect(QPoint(22, 174), QSize(98, 78));
    default:
        return QRect();
    }
}

// A missing value reads as 0, so the window shows by default.
bool CStart::ShouldShow() { return qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("Start"), 0) != 1; }

void CStart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(233, 233, 233));
    p.fillRect(QRect(0, 0, width(), 90), QColor(214, 214, 214));
    // The two pictures stand where the dialog template places them: one in
    // the band's right corner, one left of the how-to text.
    p.drawImage(PictureRect(366).topLeft(), qb::resourceBitmap(366));
    p.drawImage(PictureRect(369).topLeft(), qb::resourceBitmap(369));
    p.setPen(QColor(0, 85, 160));
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(16);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(QPoint(15, 5), QPoint(300, 25)), Qt::AlignVCenter, m_texts.Text(TextKey::StartText1));
    QFont text(QStringLiteral("Tahoma"));
    text.setPixelSize(13);
    p.setFont(text);
    // Left of the band's picture.
    p.drawText(QRect(QPoint(15, 30), QPoint(PictureRect(366).left() - 5, 88)), Qt::AlignVCenter | Qt::TextWordWrap,
               m_texts.Text(TextKey::StartText2));
    QString body = m_texts.Text(TextKey::StartText3);
    // The text marks line breaks with a slash and an n, which drawText would print literally.
    body.replace(QLatin1String("/n"), QLatin1String("\n"));
    // Ends at y 300, just above the check box at 304.
    p.drawText(QRect(QPoint(145, 95), QPoint(width() - 10, 300)), Qt::AlignVCenter | Qt::TextWordWrap, body);
}
