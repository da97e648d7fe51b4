// One object on a page: a picture, the page's background picture, an empty
// placeholder frame waiting for a picture, or a text.
//
// Geometry lives twice: m_rcBounds is the unrotated rectangle, m_path the actual
// outline (four corners, turned and mirrored; for text the glyph outlines). A
// picture is referred to by its file and pixel size; the object keeps only a
// small preview with contrast and brightness applied. Output drawing reads the
// file again at full size.
//
// Ownership: a page owns its objects; an object owns its path and preview.
// Threads: objects are changed on the user-interface thread only, and drawing
// changes them too (pending mirroring, frame width, placeholder quality), so a
// worker that draws must draw a copy (CopyTo).
#pragma once
#include "document/ColorMatrix5.h"
#include "document/Colorref.h"
#include "document/PageRect.h"
#include "platform/GraphicsPath.h"
#include "platform/ImageLoader.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QSize>
#include <mutex>
#include <QString>
#include <array>
#include <memory>

class QPainter;

// Text attributes handed to SetText, in this order.
struct TextAttributes {
    QString fontName;
    QString text;
    int fontSize = 0;
    int textStyle = 0;
    COLORREF color = 0;
};

// The captions of empty frames on screen. The document hands in its language
// texts for these keys; without them the key names show, as for any missing text.
struct PlaceholderCaptions {
    QString picture = QStringLiteral("MainText18");
    QString text = QStringLiteral("MainText19");
    // The word under a missing picture's file name, by why it does not show.
    QString missing = QStringLiteral("PictureMarkMissing");
    QString damaged = QStringLiteral("PictureMarkDamaged");
};

// Text style bits: font style (1 bold, 2 italic, 4 underline) plus one alignment.
enum TextStyleAlign { TextAlignLeft = 8, TextAlignCenter = 16, TextAlignRight = 32, TextAlignJustify = 64 };

class CPictureObj {
public:
    CPictureObj();
    ~CPictureObj();
    CPictureObj(const CPictureObj &) = delete;
    CPictureObj &operator=(const CPictureObj &) = delete;
    static std::unique_ptr<CPictureObj> CreateObject() { return std::make_unique<CPictureObj>(); }

    PageRect GetBoundsRect() const { return m_rcBounds; }
    void SetBoundsRect(PageRect rc) { m_rcBounds = rc; }
    PageRect GetAreaRect() const { return m_rcArea; }
    void SetAreaRect(PageRect rc) { m_rcArea = rc; }

    void SetTextFlag(int flag) { m_bText = flag; }
    void SetText(TextAttributes attrs);
    QString GetFontName() const { return m_strFontName; }
    QString GetText() const { return m_strText; }
    int GetFontSize() const { return m_nFontSize; }
    // The text sizes the text pane offers, in points; a text's font size is
    // four times its points.
    static constexpr std::array<int, 31> kTextPointSizes = {10,  12,  14,  16,  18,  20,  22,  24,  26,  28, 36,
                                                           40,  50,  60,  70,  80,  90,  100, 120, 140, 160, 180,
                                                           200, 220, 240, 260, 280, 300, 350, 400, 450};
    int GetTextStyle() const { return m_nTextStyle; }
    COLORREF GetTextColor() const { return m_crText; }

    qb::GraphicsPath *GetPath() { return &m_path; }
    // Replaces the outline by a copy of the path, with the winding fill mode.
    qb::GpStatus SetPath(const qb::GraphicsPath *path);
    // Replaces the outline by one closed figure P0 (left-top), P1, P2, P3; the
    // fill mode stays as it is.
    bool SetCorners(QPointF p0, QPointF p1, QPointF p2, QPointF p3);

    QSize GetImageSize() const { return QSize(m_nPixelWidth, m_nPixelHeight); }
    void SetImageSize(int width, int height)
    {
        m_nPixelWidth = width;
        m_nPixelHeight = height;
    }
    QImage *GetPreview() const { return m_pPreview.get(); }
    // Releases the preview of a picture; placeholders and texts keep theirs.
    void FreeImage();

    // Loads the picture's preview. 1 on success: path, pixel size, whole-picture
    // crop, preview and loaded path are set. 0 when the file cannot be read or the
    // preview cannot be made: the object is left exactly as it was, and
    // *status, when given, says why.
    int LoadPicture(const QString &path, qb::PictureStatus *status = nullptr);
    // LoadPicture in two halves, so pictures can be decoded ahead on worker
    // threads: PreparePicture touches no object and may run on any thread (the
    // colour matrix is that of the object that will take the picture);
    // AdoptPicture, on the object's thread, takes the result as LoadPicture
    // would, or returns 0 and changes nothing when the picture could not be read.
    // A damaged picture (its header reads, its data does not) comes with its
    // size in status and neither pixels nor preview.
    struct PreparedPicture {
        QString path;
        QSize pixels;
        QImage preview;
        qb::PictureStatus status;
        bool Damaged() const;
    };
    static PreparedPicture PreparePicture(const QString &path, const ColorMatrix5 &cm);
    // The picture decoded at its preview size (before any colour matrix), for
    // the two that want it of one file: the preview PreparePicture makes and
    // the picture pane's card of a placed picture. Whichever asks first
    // decodes; the other waits for that decode or takes it from a short-lived
    // store, so opening a project reads each photo once. Null on failure,
    // with the reason in *status. Any thread; never waits for a decode of
    // another file.
    enum class PreviewUser { Page = 1, Card = 2 };
    static QImage DecodePreviewPicture(const QString &path, QSize previewSize, PreviewUser user,
                                       qb::PictureStatus *status = nullptr);
    // One name for every way of naming a file: links resolved, the path
    // cleaned and absolute (as written when the file is not there). Any thread;
    // it asks the file system.
    static QString SameFileName(const QString &path);
    // Files named by a list, asked whether one of them is a given file: by
    // the name as written, and only then by SameFileName, the list's names
    // resolved once, by the first caller that needs them. Any thread.
    class FileSet {
    public:
        explicit FileSet(QStringList names) : m_names(std::move(names)) {}
        bool Contains(const QString &path) const;

    private:
        const QStringList m_names;
        mutable std::once_flag m_resolved;
        mutable QSet<QString> m_files;
    };
    // Whether PreparePicture would succeed, decoding as it does but keeping
    // nothing: path and pixel size when the picture decodes (an empty size
    // when not), never a preview. Any thread.
    static PreparedPicture CheckPicture(const QString &path);
    int AdoptPicture(PreparedPicture prepared);
    // A damaged picture the user adds is kept as a missing picture is: path,
    // size and whole-picture crop are set, no preview, marked missing, so the
    // page shows the missing mark, the project keeps the name and packing
    // names the file. 1 when taken; 0, nothing changed, when the picture is
    // not damaged but unreadable or sound.
    int AdoptDamagedPicture(const PreparedPicture &prepared);
    // Opening a project reads only each picture's header at first: ProbePicture
    // gives path and pixel size (an empty size when the file cannot be read or
    // is no picture a preview can be made of), and AdoptProbedPicture takes it
    // as AdoptPicture would, without the preview, which a worker decodes and
    // TakePreview hands over later. An object waiting for it is PreviewPending.
    static PreparedPicture ProbePicture(const QString &path);
    int AdoptProbedPicture(const PreparedPicture &probed);
    // Whether a whole check or decode of this program found the file at path
    // sound, and it is that file still: a product made for the order reads
    // only its header then (ProbePicture), there being nothing left for a
    // decode to judge, and its preview is left pending. Any thread.
    static bool FoundSound(const QString &path);
    // Takes a decoded preview into a pending picture; false, nothing changed,
    // when the object is no longer waiting for this file's preview.
    bool TakePreview(const PreparedPicture &prepared);
    bool PreviewPending() const
    {
        return !m_bText && !m_bPlaceholder && !m_bMissing && !m_pPreview && !m_strPicturePath.isEmpty();
    }
    // On screen (the page view, the strip) a pending picture is a plain
    // neutral grey until its preview arrives: neither the page behind it
    // nor the mark of a missing picture.
    static constexpr QRgb kLoadingFill = 0xFFC8C8C8;
    int ReloadPicture(bool flag);

    // Deep copy into a newly constructed target; returns the target.
    CPictureObj *CopyTo(CPictureObj *target) const;

    // Lays the text out into the path's glyph outlines; the caller empties the
    // path first. Rates whether the text fits its box (m_nQuality 2 when not).
    int BuildTextPath();
    // After BuildTextPath: some line of the text did not fit its box and is not
    // drawn (the screen shows the warning mark).
    bool TextLeftOut() const { return m_nQuality == 2; }
    // Whether a line of the text would be left out when it is laid out now,
    // as BuildTextPath lays it out (a text read from a project keeps the
    // outline it was saved with until then); the object is not changed.
    bool LinesLeftOut() const;
    // The text with blanks inserted so that left-aligned lines come out justified.
    QString JustifyText() const;

    // The colour matrix of contrast and brightness.
    ColorMatrix5 GetColorMatrix() const;

    // Draws the object in page units on the painter; see PictureObjDraw.cpp.
    // Output draws pictures from their files at full size, clipped to the page,
    // without captions and icons; otherwise previews, captions and icons show.
    void Draw(QPainter *dc, int pageWidth, int pageHeight, bool showMarks, bool output,
              const PlaceholderCaptions &captions = {});
    void DrawQualityIcon(QPainter *dc, bool show) const;

    // Output drawing on this thread, while a ShownSizeOutput is in use (its
    // Use lives), decodes each picture at the size it covers on the painter's
    // device (never above its own pixels) instead of at full size, and the
    // ShownSizeOutput keeps what was decoded: a screen preview of print output,
    // which shows pages in a window's pixels and turns them back and forth.
    // Print and file output never use one.
    //
    // A page's pictures are decoded side by side: a first drawing pass with
    // SetCollecting(true) only notes which pictures at which sizes the page
    // needs, DecodeCollected starts them on worker threads (below the
    // user-interface thread), and the real pass takes each as it is done. The
    // same serves the pages the user is likely to turn to next.
    class ShownSizeOutput {
    public:
        ShownSizeOutput();
        ~ShownSizeOutput(); // waits for decodes still running
        ShownSizeOutput(const ShownSizeOutput &) = delete;
        ShownSizeOutput &operator=(const ShownSizeOutput &) = delete;
        class Use {
        public:
            explicit Use(ShownSizeOutput &output);
            ~Use();
            Use(const Use &) = delete;
            Use &operator=(const Use &) = delete;

        private:
            ShownSizeOutput *m_previous;
        };
        // Drops the decoded pictures (a picture file may have changed).
        void Clear();
        int Decodes() const;
        // The picture decoded at `size`, colour matrix applied, once per scope;
        // one being decoded on a worker is waited for. Collecting, nothing is
        // decoded: the request is noted and the result is a null image.
        // With stand-ins allowed and standIn given (the caller has something
        // to show meanwhile, the object's preview), one still being decoded is
        // not waited for: *standIn is set and the result is a null image.
        QImage Picture(const QString &path, QSize size, const ColorMatrix5 &cm, bool *standIn = nullptr);
        void SetCollecting(bool on);
        // A page turned to is shown at once, its pictures still decoding drawn
        // from their previews, and drawn again once they are in.
        void SetStandInsAllowed(bool on);
        // The pictures stood in for since the last call (opaque keys), and
        // whether all of them are done decoding (in, or failed).
        QStringList TakeStandIns();
        bool Done(const QStringList &keys) const;
        // Starts decoding what was noted while collecting, on worker threads;
        // how many it started. ahead: for pages not shown yet, below the
        // user-interface thread's priority.
        int DecodeCollected(bool ahead = false);
        // Whether worker decodes are still running.
        bool Decoding() const;
        static ShownSizeOutput *Active();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    // The one rule for the size a picture is decoded at for output, photos and
    // page backgrounds alike. The file holds `file` pixels; the picture's whole
    // extent (`extent` units, its recorded pixel size, or the file's when
    // empty) lands with its corners on leftTop, rightTop and leftBottom in the
    // painter's coordinates. Sheets and render bitmaps show a large picture at
    // a fraction of its pixels: decoding it at the size it covers there
    // (libjpeg's DCT scaling for JPEG) costs a fraction of the time and memory
    // of the whole picture. Empty, meaning every pixel, on a printer or any
    // device that is not a bitmap, or when the picture is not shown smaller
    // than its pixels.
    static QSize OutputDecodeSize(const QPainter &g, QSize file, QSize extent, QPointF leftTop, QPointF rightTop,
                                  QPointF leftBottom);

    // The preview size for a picture of this many pixels: 500 wide, the height
    // in proportion, the longer side capped; empty for an empty picture.
    static QSize PreviewSize(int pixelWidth, int pixelHeight);
    static constexpr int kPreviewWidth = 500;
    static constexpr int kMaxPreviewSide = 4000;
    // The size in points a placeholder's caption is drawn at in a box of the
    // given page units: one below the largest size from 200 down at which it
    // fits with widthMargin beside it and 40 units above and below.
    static int CaptionPoints(const QString &text, int widthMargin, int boxWidth, int boxHeight);

    int m_nReserved1 = 0;
    int m_nReserved2 = 0;
    int m_nReserved3 = 0;
    std::unique_ptr<QImage> m_pPreview;
    qb::GraphicsPath m_path;
    QRect m_rcCrop{0, 0, 0, 0}; // X, Y: displacement of the visible part's centre; Width, Height: its size
    QString m_strPicturePath;
    QString m_strLoadedPath;
    int m_nFlip = 0;
    int m_nAngle = 0;
    bool m_bFineScaling = false;
    bool m_bReservedFlag = false;
    bool m_bBackground = false;
    bool m_bFit = false;
    int m_nContrast = 20;
    int m_nBrightness = 0;
    COLORREF m_crFrame = 0;
    int m_nFrameInset = 0;
    int m_nFrameWidth = 0;
    int m_nFrameReserved = 0;
    bool m_bPlaceholderFit = false;
    bool m_bPlaceholder = false;
    // A picture whose file does not decode (found when the project was read
    // or a proof was made), or was not found and the user declined to point
    // at it: it is kept as a frame without a picture (m_bPlaceholder), marked
    // on screen with the file's name and why it is not shown, and its stored
    // paths (m_strPicturePath, m_strLoadedPath) are written back as they were
    // read, so the picture returns once the file is mended or back. Loading a
    // picture into the object ends it.
    bool m_bMissing = false;
    // Why a missing picture's file, found, does not show; None when the file
    // was not found.
    qb::PictureFault m_nDamage = qb::PictureFault::None;
    // A missing picture is a picture still: it is selected, moved and deleted
    // as one. An empty frame is not.
    bool IsEmptyFrame() const { return m_bPlaceholder && !m_bMissing; }
    // The file a missing picture names, as the user knows it.
    QString MissingFile() const { return m_strLoadedPath.isEmpty() ? m_strPicturePath : m_strLoadedPath; }
    QString m_strFontName;
    QString m_strText;
    int m_nFontSize = 0;
    int m_nTextStyle = 0;
    COLORREF m_crText = 0;
    int m_bText = 0;
    int m_bMarked = 0;
    int m_bVisible = 1;
    PageRect m_rcBounds;
    PageRect m_rcArea;
    int m_nQuality = 0;
    int m_nPixelWidth = 0;
    int m_nPixelHeight = 0;

private:
    void DrawPicturePart(QPainter &g, int pageWidth, int pageHeight, bool showMarks, bool output,
                         const PlaceholderCaptions &captions);
    void DrawTextPart(QPainter &g, bool output, const PlaceholderCaptions &captions);
    void DrawPlaceholder(QPainter &g, bool output, const PlaceholderCaptions &captions);
    void DrawMissingMark(QPainter &g, const PlaceholderCaptions &captions) const;
    void DrawCaption(QPainter &g, const QString &text, int widthMargin, double angle) const;
    void DrawCornerIcon(QPainter &g) const;
    void DrawUnturnedIcon(QPainter &g, int resourceId) const;
};

// Sets the outline to the rectangle turned by `angle` degrees (clockwise on the
// page) about its centre, as the editing code places pictures.
void SetTurnedCorners(CPictureObj &obj, const PageRect &r, double angle);

// The print-quality level of a picture placed at this size: 2 when a picture
// pixel covers 3 or more page units in either direction, 1 above 1.5, else 0;
// 0 for a picture without pixels.
int RateQuality(double placedWidth, double placedHeight, int pixelWidth, int pixelHeight);

// The part of a picture of pixelWidth x pixelHeight shown in a frame of
// frameWidth x frameHeight: the largest centred part with the frame's
// proportions (offset 0 is the centre); the whole picture when either has no size.
QRect CropToFrame(int pixelWidth, int pixelHeight, double frameWidth, double frameHeight);

// The sides of the turned rectangle an outline holds (points 0, 1 and 3), its
// turn taken out, from the corners in the single precision a project file keeps;
// empty for an outline of fewer than four points.
QSizeF FrameSides(const qb::GraphicsPath &path);

// The size a picture of pixelWidth x pixelHeight is drawn at in a placeholder
// frame of frameWidth x frameHeight (a negative height mirrors): fitted inside
// the frame or filling it; empty for a picture without pixels or a frame without width.
QSizeF PlaceholderPictureSize(double frameWidth, double frameHeight, int pixelWidth, int pixelHeight, bool fit);

// Rates a placed picture's print quality, the one rule of the page, the wizards, the
// drawing and the reading of a project: the size the whole picture is drawn at against
// its pixels; a background along its outline, a picture in a placeholder as the frame
// fits or fills it, any other picture along its outline's sides against its crop's
// pixels. Texts, pictures without pixels and outlines of fewer than four points keep
// their level.
void RateObjectQuality(CPictureObj *obj);
// The level RateObjectQuality would store; -1 where the object keeps its own.
int PrintQualityLevel(const CPictureObj &obj);

// A picture just put into the frame its outline holds: cropped to the frame's
// proportions and its print quality rated at the frame's size.
void FitPictureToFrame(CPictureObj &obj);
