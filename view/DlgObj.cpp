/*
 * Builds two modal-style forms, one for a picture's colours, frame, place, size and visible part,
 * the other for a text's place and size. The owner sets a dialog's public fields, calls LoadFields
 * to show them and reads them back after accept. The two slider positions live in a table shared
 * by all picture dialogs, and the colour matrix is derived from it. The crop preview paints the
 * adjusted picture and feeds mouse gestures to a tracker; a finished gesture goes back to the
 * dialog, which converts it from preview pixels to picture pixels.
 */
#include "view/DlgObj.h"

#include "document/PictureObj.h"
#include "platform/Graphics.h"
#include "platform/ImageLoader.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/ColourPicker.h"

#include <QColorSpace>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The two sliders: range, position (kept for the next dialog), scale, decimals.
struct SliderRecord {
    int id;
    int minimum;
    int maximum;
    // In slider steps; the value shown and used is position x scale, so 30 at a scale of 0.05
    // means 1.5.
    int position;
    float scale;
    int decimals;
};
// The order matters: index 0 is read as contrast and index 1 as brightness throughout the dialog.
// In values the ranges are 0.20 to 4.00 for contrast and -1.00 to 1.00 for brightness; the
// starting positions 20 and 0 give 1.00 and 0.00, which leave the colours unchanged.
SliderRecord s_sliders[2] = {
    {CDlgObj::kContrastSlider, 4, 80, 20, 0.05f, 2},
    {CDlgObj::kBrightnessSlider, -20, 20, 0, 0.05f, 2},
};

// The precision comes from the record: position 21 of the contrast slider reads "1.05".
QString sliderText(const SliderRecord &r) { return QString::asprintf("%0.*f", r.decimals, r.position * r.scale); }

// The tile behind the preview: white with two light grey squares.
QImage checkerTile()
{
    QImage tile(50, 50, QImage::Format_ARGB32);
    tile.fill(Qt::white);
    QPainter p(&tile);
    // Two squares on the diagonal are enough: repeated as a brush, the tile forms an unbroken
    // chequered pattern.
    p.fillRect(0, 0, 25, 25, QColor(230, 230, 230));
    p.fillRect(25, 25, 25, 25, QColor(230, 230, 230));
    return tile;
}

// Six significant digits without trailing zeros: 12.5 stays "12.5" and 80 becomes "80". The
// decimal point does not depend on the locale, and readNumbers accepts it.
QString mmText(float v) { return QString::number(double(v), 'g', 6); }

// Reads the edits into the fields; false (and the edit focused) for one that
// holds no number, as the standard data exchange refuses it.
bool readNumbers(QLineEdit *const *edits, float *const *fields, int count)
{
    // Fields are written one by one, so when the third edit is refused the first two already hold
    // their new values. A caller that must not keep a partial result passes local variables.
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        // A decimal comma is accepted as well as a point: " 12,5 " gives 12.5. Empty text fails
        // the conversion, and so does "1.234,5", which turns into "1.234.5".
        const float v = edits[i]->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toFloat(&ok);
        if (!ok) {
            qb::messageBox(QStringLiteral("Bitte geben Sie eine Zahl ein."), QString(), qb::MsgButtons::Ok,
                           qb::MsgIcon::Warning);
            edits[i]->setFocus();
            edits[i]->selectAll();
            return false;
        }
        *fields[i] = v;
    }
    return true;
}

QLineEdit *numberEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setFixedWidth(80);
    return e;
}

// The explanations wrap inside boxes wide enough to read them.
constexpr int kBoxWidth = 250;

} // namespace

// --- the picture dialog ---

CDlgObj::CDlgObj(const CLanguageTexts &t, CPictureObj *obj, bool scrapbook, QWidget *parent)
    : QDialog(parent), m_pObj(obj), m_bScrapbook(scrapbook)
{
    setWindowTitle(t.Text(TextKey::DlgObjCaption));
    auto *layout = new QGridLayout(this);

    // Contrast and brightness.
    auto *colourBox = new QGroupBox(t.Text(TextKey::DlgObjText1), this);
    auto *colourGrid = new QGridLayout(colourBox);
    auto *explain = new QLabel(t.Text(TextKey::DlgObjText2), colourBox);
    explain->setWordWrap(true);
    colourGrid->addWidget(explain, 0, 0, 1, 3);
    // Addresses of the members, so that one loop can create both rows and still store each widget
    // under its own name.
    QSlider **sliders[2] = {&m_pContrast, &m_pBrightness};
    QLabel **labels[2] = {&m_pContrastLabel, &m_pBrightnessLabel};
    const TextKey names[2] = {TextKey::DlgObjText3, TextKey::DlgObjText4};
    for (int i = 0; i < 2; ++i) {
        const SliderRecord &r = s_sliders[i];
        auto *s = new QSlider(Qt::Horizontal, colourBox);
        s->setObjectName(i == 0 ? QStringLiteral("contrast") : QStringLiteral("brightness"));
        // The range must come before the value: a new QSlider runs from 0 to 99 and would clamp a
        // negative brightness to 0.
        s->setRange(r.minimum, r.maximum);
        s->setMinimumWidth(130);
        // Set before the signal is connected, because OnSliderChanged needs the labels and the
        // timer, which do not exist yet at this point.
        s->setValue(r.position);
        *sliders[i] = s;
        *labels[i] = new QLabel(sliderText(r), colourBox);
        colourGrid->addWidget(new QLabel(t.Text(names[i]), colourBox), i + 1, 0);
        colourGrid->addWidget(s, i + 1, 1);
        colourGrid->addWidget(*labels[i], i + 1, 2);
        connect(s, &QSlider::valueChanged, this, [this, s] { OnSliderChanged(s); });
    }
    colourBox->setMinimumWidth(kBoxWidth);
    layout->addWidget(colourBox, 0, 0);

    // The frame around the picture.
    auto *frameBox = new QGroupBox(t.Text(TextKey::DlgObjText16), this);
    auto *frameGrid = new QGridLayout(frameBox);
    m_pPicker = new CColourPicker(t.Text(TextKey::MainText11), frameBox);
    m_pPicker->SetDefaultText(t.Text(TextKey::MainText16));
    m_pPicker->SetCustomText(t.Text(TextKey::MainText17));
    m_pPicker->SetTrackSelection(true);
    m_pPicker->setMinimumWidth(130);
    // Edits 4 and 5 hold the frame's spacing and width; 0 to 3 are filled further down with x, y,
    // width and height. LoadFields, accept and Edit rely on these indices.
    m_pEdits[4] = numberEdit(frameBox);
    m_pEdits[5] = numberEdit(frameBox);
    frameGrid->addWidget(new QLabel(t.Text(TextKey::DlgObjText17), frameBox), 0, 0);
    frameGrid->addWidget(m_pPicker, 0, 1, 1, 2);
    frameGrid->addWidget(new QLabel(t.Text(TextKey::DlgObjText18), frameBox), 1, 0);
    frameGrid->addWidget(m_pEdits[4], 1, 1);
    frameGrid->addWidget(new QLabel(t.Text(TextKey::DlgObjText20), frameBox), 1, 2);
    frameGrid->addWidget(new QLabel(t.Text(TextKey::DlgObjText19), frameBox), 2, 0);
    frameGrid->addWidget(m_pEdits[5], 2, 1);
    frameGrid->addWidget(new QLabel(t.Text(TextKey::DlgObjText20), frameBox), 2, 2);
    layout->addWidget(frameBox, 1, 0);

    // Position and size in millimetres.
    auto *posBox = new QGroupBox(t.Text(TextKey::DlgObjText5), this);
    auto *posGrid = new QGridLayout(posBox);
    auto *posText = new QLabel(t.Text(TextKey::DlgObjText6), posBox);
    posText->setWordWrap(true);
    posGrid->addWidget(posText, 0, 0, 1, 3);
    auto *sizeBox = new QGroupBox(t.Text(TextKey::DlgObjText10), this);
    auto *sizeGrid = new QGridLayout(sizeBox);
    auto *sizeText = new QLabel(t.Text(TextKey::DlgObjText11), sizeBox);
    sizeText->setWordWrap(true);
    sizeGrid->addWidget(sizeText, 0, 0, 1, 3);
    const TextKey editNames[4] = {TextKey::DlgObjText7, TextKey::DlgObjText8, TextKey::DlgObjText12,
                                  TextKey::DlgObjText13};
    // Edits 0 and 1 go to the position box, 2 and 3 to the size box. Row 0 holds the explanation,
    // so i % 2 selects row 1 or 2: edit 3 lands in row 2 of the size box.
    for (int i = 0; i < 4; ++i) {
        QGroupBox *box = i < 2 ? posBox : sizeBox;
        QGridLayout *grid = i < 2 ? posGrid : sizeGrid;
        m_pEdits[i] = numberEdit(box);
        grid->addWidget(new QLabel(t.Text(editNames[i]), box), 1 + i % 2, 0);
        grid->addWidget(m_pEdits[i], 1 + i % 2, 1);
        grid->addWidget(new QLabel(t.Text(TextKey::DlgObjText9), box), 1 + i % 2, 2);
    }
    posBox->setMinimumWidth(kBoxWidth);
    sizeBox->setMinimumWidth(kBoxWidth);
    layout->addWidget(posBox, 0, 1);
    layout->addWidget(sizeBox, 1, 1);

    // The visible part.
    auto *cropBox = new QGroupBox(t.Text(TextKey::DlgObjText14), this);
    auto *cropLayout = new QVBoxLayout(cropBox);
    // The layout makes the crop box the preview's parent, so the preview reaches the dialog
    // through its own pointer and not through parentWidget().
    m_pPreview = new CCropPreview(this);
    cropLayout->addWidget(m_pPreview, 0, Qt::AlignHCenter);
    auto *cropText = new QLabel(t.Text(TextKey::DlgObjText15), cropBox);
    cropText->setWordWrap(true);
    cropLayout->addWidget(cropText);
    layout->addWidget(cropBox, 0, 2, 2, 1);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(t.Text(TextKey::ButtonOK), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(t.Text(TextKey::ButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgObj::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgObj::reject);
    layout->addWidget(buttons, 2, 0, 1, 3);

    // A scrapbook picture keeps its frame, place and size: only the colours
    // and the visible part can change.
    if (m_bScrapbook)
        for (QWidget *w : {static_cast<QWidget *>(frameBox), static_cast<QWidget *>(posBox),
                           static_cast<QWidget *>(sizeBox)})
            w->setEnabled(false);

    // The preview redraws once, 200 ms after the last slider movement.
    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    m_pTimer->setInterval(200);
    // Restarting the timer on each slider change pushes this back. Only the repaint waits: the
    // matrix is already current, so a paint for another reason shows the new colours earlier.
    connect(m_pTimer, &QTimer::timeout, this, [this] {
        ++m_nRedraws;
        m_pPreview->update();
    });

    // Without an object, or when loading yields a null image, m_image stays null and the preview
    // paints just its background tile.
    if (m_pObj) {
        // The picture upright, as the page shows it, without its embedded colour profile.
        m_image = qb::loadImageFile(m_pObj->m_strPicturePath);
        if (!m_image.isNull())
            m_image.setColorSpace(QColorSpace());
    }
    UpdateMatrix();
}

CDlgObj::~CDlgObj() = default;

// Takes slider steps, not scaled values, and does not check them against the table's ranges. Only
// the table changes here; the widgets, labels and matrix of an existing dialog follow at
// LoadFields.
void CDlgObj::SetSliderValues(int contrastPos, int brightnessPos)
{
    s_sliders[0].position = contrastPos;
    s_sliders[1].position = brightnessPos;
}

// Returns the scaled value, for example -0.2 for brightness position -4, and 0 for an id that is
// not in the table.
float CDlgObj::GetSliderValue(int id)
{
    for (const SliderRecord &r : s_sliders)
        if (r.id == id)
            return r.position * r.scale;
    return 0;
}

int CDlgObj::GetContrastPos() { return s_sliders[0].position; }
int CDlgObj::GetBrightnessPos() { return s_sliders[1].position; }

// The cases follow the order of m_pEdits: x, y, width, height, frame spacing, frame width. An
// unknown id gives nullptr, so callers must check the result.
QLineEdit *CDlgObj::Edit(int id) const
{
    switch (id) {
    case 1087: return m_pEdits[0];
    case 1088: return m_pEdits[1];
    case 1082: return m_pEdits[2];
    case 1083: return m_pEdits[3];
    case 1097: return m_pEdits[4];
    case 1098: return m_pEdits[5];
    default: return nullptr;
    }
}

void CDlgObj::OnSliderChanged(QSlider *slider)
{
    const int i = slider == m_pContrast ? 0 : 1;
    // The table has to be updated first, since both the label text and UpdateMatrix read the
    // position from it and not from the slider.
    s_sliders[i].position = slider->value();
    (i == 0 ? m_pContrastLabel : m_pBrightnessLabel)->setText(sliderText(s_sliders[i]));
    UpdateMatrix();
    m_pTimer->start();
}

// Row 4 holds the amounts added to the channels, the diagonal their factors. With contrast 1.5 and
// brightness -0.2, a channel of 0.6 becomes 0.6 x 1.5 - 0.2 = 0.7.
void CDlgObj::UpdateMatrix()
{
    // Each channel becomes c x contrast + brightness on the 0..1 scale.
    const float contrast = GetSliderValue(kContrastSlider), brightness = GetSliderValue(kBrightnessSlider);
    m_matrix = ColorMatrix5();
    for (int c = 0; c < 3; ++c) {
        m_matrix.m[c][c] = contrast;
        m_matrix.m[4][c] = brightness;
    }
    m_matrix.m[3][3] = 1;
    m_matrix.m[4][3] = 0.0001f;
}

// To be called after the owner has set the fields; the constructor leaves the edits empty, and
// accept would refuse them.
void CDlgObj::LoadFields()
{
    const float values[4] = {m_fX, m_fY, m_fWidth, m_fHeight};
    for (int i = 0; i < 4; ++i)
        m_pEdits[i]->setText(mmText(values[i]));
    m_pEdits[4]->setText(QString::number(m_nFrameSpacing));
    m_pEdits[5]->setText(QString::number(m_nFrameWidth));
    // The picker's colour target starts at 2, so this sets its background. The white text colour
    // set next therefore does not alter what GetColour returns in accept.
    m_pPicker->SetColour(m_crFrame);
    m_pPicker->SetTextColour(0xFFFFFF);
    // The sliders start where the table says (the owner set it).
    for (int i = 0; i < 2; ++i) {
        QSlider *s = i == 0 ? m_pContrast : m_pBrightness;
        // Keeps OnSliderChanged from running and starting the redraw timer; the label and the
        // matrix are refreshed by hand instead.
        const QSignalBlocker block(s);
        s->setValue(s_sliders[i].position);
        (i == 0 ? m_pContrastLabel : m_pBrightnessLabel)->setText(sliderText(s_sliders[i]));
    }
    UpdateMatrix();
    PlaceCropFrame();
}

// m_image itself is never adjusted, so each call starts from the loaded colours and slider
// movements do not add up.
QImage CDlgObj::AdjustedPreview() const { return qb::applyColorMatrix(m_image, m_matrix.m); }

// Holds the values of the last PlaceCropFrame that found usable sizes; paintEvent calls that first
// unless a gesture is running.
QRect CDlgObj::PreviewRect() const { return QRect(m_nOffsetX, m_nOffsetY, m_nPreviewWidth, m_nPreviewHeight); }

QRect CDlgObj::CropFrame() const { return m_rcCropFrame; }

// Converts m_rcCrop to preview pixels. Its x and y are not a corner but the offset of the crop's
// centre from the picture's centre, in picture pixels; 0, 0 means centred. OnCropTracked is the
// inverse, so a change to one needs the same change in the other.
void CDlgObj::PlaceCropFrame()
{
    const int W = m_pPreview->width(), H = m_pPreview->height();
    const int w = m_pObj ? m_pObj->m_nPixelWidth : 0, h = m_pObj ? m_pObj->m_nPixelHeight : 0;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) {
        m_pPreview->Tracker().Hide();
        return;
    }
    // The whole picture fits the preview, centred across its free direction.
    if (double(h) / w > double(H) / W) {
        // A picture of 4000 x 3000 in a preview of 300 x 220 has ratio 0.75 against 0.733, so the
        // height decides: width 293, height 220, offset 3 from the left. A picture of 2000 x 1000
        // takes the other branch: 300 x 150, offset 35 from the top.
        m_nPreviewWidth = int(H / (double(h) / w));
        m_nPreviewHeight = H;
        m_nOffsetX = (W - m_nPreviewWidth) / 2;
        m_nOffsetY = 0;
    } else {
        m_nPreviewWidth = W;
        m_nPreviewHeight = int(double(W) * h / w);
        m_nOffsetX = 0;
        m_nOffsetY = (H - m_nPreviewHeight) / 2;
    }
    // The products are formed in 64 bits so that large pictures cannot overflow an int. In the
    // 4000 x 3000 example, a crop of 2000 x 1500 with offset 400, 0 becomes 146 x 110, with left =
    // 29 + 3 + 146 - 73 = 105 and top = 0 + 0 + 110 - 55 = 55.
    const int fw = int(qint64(m_rcCrop.width()) * m_nPreviewWidth / w);
    const int fh = int(qint64(m_rcCrop.height()) * m_nPreviewHeight / h);
    const int left = int(qint64(m_rcCrop.x()) * m_nPreviewWidth / w) + m_nOffsetX + m_nPreviewWidth / 2 - fw / 2;
    const int top = int(qint64(m_rcCrop.y()) * m_nPreviewHeight / h) + m_nOffsetY + m_nPreviewHeight / 2 - fh / 2;
    m_rcCropFrame = QRect(left, top, fw, fh);
    QTransformTracker &tr = m_pPreview->Tracker();
    tr.SetBounds(left, top, fw, fh, m_bScrapbook);
    // The limits are the edges of the shown picture, not of the whole preview widget, and are
    // passed as left, top, right and bottom, whereas SetBounds gets a width and a height.
    tr.SetLimitRect(m_nOffsetX, m_nOffsetY, m_nOffsetX + m_nPreviewWidth, m_nOffsetY + m_nPreviewHeight);
}

// Takes the tracker's transformation of the whole gesture and applies it to m_rcCropFrame, which
// must still be the rectangle the gesture started from.
void CDlgObj::OnCropTracked(const QTransform &m)
{
    const int w = m_pObj ? m_pObj->m_nPixelWidth : 0, h = m_pObj ? m_pObj->m_nPixelHeight : 0;
    if (w <= 0 || h <= 0 || m_nPreviewWidth <= 0 || m_nPreviewHeight <= 0)
        return;
    const QRect B = m.mapRect(QRectF(m_rcCropFrame)).toRect();
    // Distance of the new frame's centre from the picture's centre in preview pixels. If the frame
    // at 105 with width 146 moves 10 to the right, dx = 115 + 73 - 3 - 146 = 39, and the crop's x
    // becomes 39 x 4000 / 293 = 532.
    const int dx = B.left() + B.width() / 2 - m_nOffsetX - m_nPreviewWidth / 2;
    const int dy = B.top() + B.height() / 2 - m_nOffsetY - m_nPreviewHeight / 2;
    m_rcCrop = QRect(int(float(w) / m_nPreviewWidth * dx), int(float(h) / m_nPreviewHeight * dy),
                     int(float(w) / m_nPreviewWidth * B.width()), int(float(h) / m_nPreviewHeight * B.height()));
    m_rcCropFrame = B;
    m_pPreview->Tracker().SetRect(B, m_bScrapbook);
    m_pPreview->update();
}

// Closes the dialog only if all six edits hold numbers; otherwise it stays open with the refused
// edit focused. The crop and the slider positions are not handled here because they are stored as
// they change.
void CDlgObj::accept()
{
    float *fields[4] = {&m_fX, &m_fY, &m_fWidth, &m_fHeight};
    if (!readNumbers(m_pEdits, fields, 4))
        return;
    // The frame's fields are whole numbers, so the edits are read into floats and cut: "2,7" is
    // stored as 2.
    float spacing = 0, width = 0;
    float *frame[2] = {&spacing, &width};
    if (!readNumbers(m_pEdits + 4, frame, 2))
        return;
    m_nFrameSpacing = int(spacing);
    m_nFrameWidth = int(width);
    m_crFrame = m_pPicker->GetColour();
    QDialog::accept();
}

// --- the crop preview ---

CCropPreview::CCropPreview(CDlgObj *dialog) : QWidget(dialog), m_pDialog(dialog)
{
    setFixedSize(300, 220);
    setObjectName(QStringLiteral("preview"));
    // Moves must arrive without a pressed button too, so that the cursor can change over the
    // tracker's handles. The click focus below brings key presses here during a gesture.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_tracker.SetOptions(0); // no rotation handle: the visible part only moves and scales
}

void CCropPreview::paintEvent(QPaintEvent *)
{
    CDlgObj &d = *m_pDialog;
    // The fields reach the dialog after construction: the frame follows them.
    if (!m_tracker.IsTracking())
        d.PlaceCropFrame();
    QPainter p(this);
    static const QImage tile = checkerTile();
    p.fillRect(rect(), QBrush(tile));
    const QImage img = d.AdjustedPreview();
    if (!img.isNull())
        p.drawImage(d.PreviewRect(), img);
    m_tracker.SetColours(Qt::black, Qt::black, Qt::black, Qt::black);
    m_tracker.SetHandleStyle(10, 0, 0);
    if (m_tracker.IsTracking())
        m_tracker.DrawFeedback(p);
    else if (m_tracker.IsVisible())
        m_tracker.Draw(p);
}

void CCropPreview::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed during a gesture is passed to the tracker as a right-button press,
    // and its result decides in Finish what happens to the crop.
    if (!m_pDialog->m_pObj || event->button() != Qt::LeftButton) {
        if (m_tracker.IsTracking())
            Finish(m_tracker.MouseMessage(TrackMessage::RButtonDown, 0, event->position().toPoint()));
        QWidget::mousePressEvent(event);
        return;
    }
    // Brings m_rcCropFrame and the tracker in line with m_rcCrop, since OnCropTracked later
    // applies the gesture to exactly this rectangle.
    m_pDialog->PlaceCropFrame();
    // A result of 0 means the gesture goes on through the move, release and key handlers; anything
    // else has ended it already.
    const int r = m_tracker.BeginTrack(TK_LBUTTON, event->position().toPoint());
    if (r != 0)
        Finish(r);
}

void CCropPreview::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    if (m_tracker.IsTracking()) {
        const int r = m_tracker.MouseMessage(TrackMessage::MouseMove, TK_LBUTTON, pt);
        update();
        if (r)
            Finish(r);
        return;
    }
    // With no gesture running, the pointer's place over the tracker picks the cursor; where there
    // is none, the inherited one returns.
    if (const QCursor *c = QTransformTracker::Cursor(m_tracker.CursorEntryAt(pt)))
        setCursor(*c);
    else
        unsetCursor();
}

void CCropPreview::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracker.IsTracking())
        return;
    Finish(m_tracker.MouseMessage(TrackMessage::LButtonUp, 0, event->position().toPoint()));
}

void CCropPreview::keyPressEvent(QKeyEvent *event)
{
    // Every key is swallowed while tracking. Otherwise the base class leaves the event unhandled,
    // and it travels up to the dialog, where Esc rejects.
    if (m_tracker.IsTracking()) {
        if (const int r = m_tracker.KeyMessage(true, event->key()))
            Finish(r);
        return; // Esc ends the gesture, not the dialog
    }
    QWidget::keyPressEvent(event);
}

// The Moved test also protects the crop from rounding: a mere click would convert a width of 2000
// in a 4000 pixel picture to 146 preview pixels and back to 1993. The repaint then places the
// frame from m_rcCrop again.
void CCropPreview::Finish(int result)
{
    // A cancelled or refused gesture leaves the crop as it was.
    if (result > 0 && m_tracker.Moved())
        m_pDialog->OnCropTracked(m_tracker.CloneMatrix());
    update();
}

// --- the text dialog ---

CDlgObjText::CDlgObjText(const CLanguageTexts &t, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(t.Text(TextKey::DlgObjTCaption));
    auto *layout = new QVBoxLayout(this);
    const TextKey groups[2] = {TextKey::DlgObjTText1, TextKey::DlgObjTText6};
    const TextKey explains[2] = {TextKey::DlgObjTText2, TextKey::DlgObjTText7};
    const TextKey names[4] = {TextKey::DlgObjTText3, TextKey::DlgObjTText4, TextKey::DlgObjTText8,
                              TextKey::DlgObjTText9};
    for (int g = 0; g < 2; ++g) {
        auto *box = new QGroupBox(t.Text(groups[g]), this);
        auto *grid = new QGridLayout(box);
        auto *explain = new QLabel(t.Text(explains[g]), box);
        explain->setWordWrap(true);
        grid->addWidget(explain, 0, 0, 1, 3);
        for (int k = 0; k < 2; ++k) {
            // Group 0 gets edits 0 and 1 for the position, group 1 gets 2 and 3 for the size, the
            // order LoadFields and accept use.
            const int i = g * 2 + k;
            m_pEdits[i] = numberEdit(box);
            grid->addWidget(new QLabel(t.Text(names[i]), box), 1 + k, 0);
            grid->addWidget(m_pEdits[i], 1 + k, 1);
            grid->addWidget(new QLabel(t.Text(TextKey::DlgObjTText5), box), 1 + k, 2);
        }
        layout->addWidget(box);
    }
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(t.Text(TextKey::ButtonOK), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(t.Text(TextKey::ButtonCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgObjText::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgObjText::reject);
    layout->addWidget(buttons);
}

// Same ids and order as the first four of the picture dialog; nullptr for any other id.
QLineEdit *CDlgObjText::Edit(int id) const
{
    switch (id) {
    case 1087: return m_pEdits[0];
    case 1088: return m_pEdits[1];
    case 1082: return m_pEdits[2];
    case 1083: return m_pEdits[3];
    default: return nullptr;
    }
}

void CDlgObjText::LoadFields()
{
    const float values[4] = {m_fX, m_fY, m_fWidth, m_fHeight};
    for (int i = 0; i < 4; ++i)
        m_pEdits[i]->setText(mmText(values[i]));
}

// A refused edit keeps the dialog open, though the fields before it have already taken their new
// values.
void CDlgObjText::accept()
{
    float *fields[4] = {&m_fX, &m_fY, &m_fWidth, &m_fHeight};
    if (readNumbers(m_pEdits, fields, 4))
        QDialog::accept();
}
