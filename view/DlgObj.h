// The two dialogs that edit one object of the page numerically: CDlgObj for a
// picture (contrast and brightness with a preview, its frame, position and
// size in millimetres, and the visible part dragged as a frame over the whole
// picture), CDlgObjText for a text (position and size). The page view fills
// the public fields, runs the dialog and applies them after OK; the dialogs
// never change the document themselves.
//
// The slider positions are program-wide: what SetSliderValues sets is where
// the next dialog's sliders start. User-interface thread only.
#pragma once
#include "document/ColorMatrix5.h"
#include "document/Colorref.h"
#include "view/TransformTracker.h"

#include <QDialog>
#include <QImage>
#include <QRect>

class CColourPicker;
class CLanguageTexts;
class CPictureObj;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;

class CCropPreview;

class CDlgObj : public QDialog {
    Q_OBJECT
public:
    // Control ids of the two sliders, as GetSliderValue knows them.
    static constexpr int kContrastSlider = 1069;
    static constexpr int kBrightnessSlider = 1070;

    // obj: the picture whose file is previewed (not owned; may be null).
    CDlgObj(const CLanguageTexts &texts, CPictureObj *obj, bool scrapbook, QWidget *parent = nullptr);
    ~CDlgObj() override;

    // Position of the top-left corner and size, millimetres.
    float m_fX = 0, m_fY = 0, m_fWidth = 0, m_fHeight = 0;
    // The crop: centre offset from the picture's centre, and size, in pixels.
    QRect m_rcCrop;
    COLORREF m_crFrame = 0;
    int m_nFrameSpacing = 0;
    int m_nFrameWidth = 0;

    static void SetSliderValues(int contrastPos, int brightnessPos);
    // Slider position times its scale; 0 for any other id.
    static float GetSliderValue(int id);
    static int GetContrastPos();
    static int GetBrightnessPos();

    // The colour matrix of the current slider values, and the preview image
    // as it is drawn with it.
    const ColorMatrix5 &Matrix() const { return m_matrix; }
    QImage AdjustedPreview() const;
    // The crop frame in the preview's pixels, and the preview image's place there.
    QRect CropFrame() const;
    QRect PreviewRect() const;
    // Number of preview repaints the slider timer has asked for (tests).
    int PreviewRedraws() const { return m_nRedraws; }

    QSlider *ContrastSlider() const { return m_pContrast; }
    QSlider *BrightnessSlider() const { return m_pBrightness; }
    QLabel *ContrastLabel() const { return m_pContrastLabel; }
    QLabel *BrightnessLabel() const { return m_pBrightnessLabel; }
    QLineEdit *Edit(int id) const; // 1087 x, 1088 y, 1082 width, 1083 height, 1097 spacing, 1098 width of the frame
    CColourPicker *FramePicker() const { return m_pPicker; }
    CCropPreview *Preview() const { return m_pPreview; }

    // Shows the fields in the edits, the picker and the crop frame; the owner
    // calls it after filling them.
    void LoadFields();
    // Applies a finished crop gesture: the crop follows the tracked frame.
    void OnCropTracked(const QTransform &m);

    void accept() override;

private:
    void OnSliderChanged(QSlider *slider);
    void UpdateMatrix();
    void PlaceCropFrame();

    CPictureObj *m_pObj;
    bool m_bScrapbook;
    QImage m_image;
    ColorMatrix5 m_matrix;
    QSlider *m_pContrast = nullptr;
    QSlider *m_pBrightness = nullptr;
    QLabel *m_pContrastLabel = nullptr;
    QLabel *m_pBrightnessLabel = nullptr;
    QLineEdit *m_pEdits[6] = {};
    CColourPicker *m_pPicker = nullptr;
    CCropPreview *m_pPreview = nullptr;
    QTimer *m_pTimer = nullptr;
    int m_nRedraws = 0;
    int m_nOffsetX = 0, m_nOffsetY = 0, m_nPreviewWidth = 0, m_nPreviewHeight = 0;
    QRect m_rcCropFrame;

    friend class CCropPreview;
};

class CDlgObjText : public QDialog {
    Q_OBJECT
public:
    explicit CDlgObjText(const CLanguageTexts &texts, QWidget *parent = nullptr);
    float m_fX = 0, m_fY = 0, m_fWidth = 0, m_fHeight = 0;
    QLineEdit *Edit(int id) const; // 1087 x, 1088 y, 1082 width, 1083 height
    // Shows the fields in the edits; the owner calls it after filling them.
    void LoadFields();
    void accept() override;

private:
    QLineEdit *m_pEdits[4] = {};
};

// The crop area of the picture dialog: the whole picture over a checkerboard,
// with the tracker frame that chooses the visible part.
class CCropPreview : public QWidget {
    Q_OBJECT
public:
    explicit CCropPreview(CDlgObj *dialog);
    QTransformTracker &Tracker() { return m_tracker; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Finish(int result);
    CDlgObj *m_pDialog;
    QTransformTracker m_tracker;
};
