/*
 * Loads a PDF engine from a shared library at run time and forwards document, page and drawing
 * calls to it through resolved function pointers. Construction finds the library and resolves its
 * entry points; InitializeEx then obtains the engine handle that the document calls pass as their
 * first argument. A document runs from BeginDoc through StartPageEx, the drawing calls and EndPage
 * to EndDoc. While the handle is zero, drawing calls do nothing and BeginDoc and EndDoc return 0.
 */
#include "order/PdfEngine.h"

#include "platform/DataFolder.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Indexes into kEntryPointTable and m_entries, so the values must follow the order of the table.
// The explicit values skip rows that are not called here: after kEndPage at 9, kDrawBMP jumps to
// 19, the row of WPDF_DrawBMP.
enum : int {
    kInitializeEx,
    kInitialize,
    kFinalize,
    kFinalizeAll,
    kSetResult,
    kBeginDoc,
    kEndDoc,
    kStartPage,
    kStartPageEx,
    kEndPage,
    kDrawBMP = 19,
    kTextOut = 24,
    kTextRect = 25,
};

using InitializeExFn = intptr_t (*)(PdfEngineParams);
using FinalizeFn = void (*)(intptr_t);
using BeginDocFn = int (*)(intptr_t, const char *, int);
using HandleFn = int (*)(intptr_t);
using StartPageExFn = int (*)(intptr_t, int, int, int);
using DrawBmpFn = int (*)(intptr_t, int, int, int, int, const void *);
using TextOutFn = int (*)(intptr_t, int, int, const char *);
using TextRectFn = int (*)(intptr_t, int, int, int, int, const char *, int);

// The cast checks nothing, so each Fn alias has to match the signature the library really exports.
template <typename Fn> Fn fn(void *p) { return reinterpret_cast<Fn>(p); }

} // namespace

// A false flag lets the library load without that symbol. Inserting or reordering rows shifts the
// indexes in the enum above.
const CPdfEngine::EntryPoint CPdfEngine::kEntryPointTable[kEntryPoints] = {
    {"WPDF_InitializeEx", false},  {"WPDF_Initialize", true},        {"WPDF_Finalize", true},
    {"WPDF_FinalizeAll", true},    {"WPDF_SetResult", true},         {"WPDF_BeginDoc", true},
    {"WPDF_EndDoc", true},         {"WPDF_StartPage", true},         {"WPDF_StartPageEx", true},
    {"WPDF_EndPage", true},        {"WPDF_StartWatermark", true},    {"WPDF_StartWatermarkEx", true},
    {"WPDF_EndWatermark", true},   {"WPDF_DrawWatermark", true},     {"WPDF_SetSProp", true},
    {"WPDF_SetIProp", true},       {"WPDF_ExecCommand", true},       {"WPDF_DrawMetafile", true},
    {"WPDF_DrawDIB", true},        {"WPDF_DrawBMP", true},           {"WPDF_DrawJPEG", true},
    {"WPDF_DrawBitmapFile", true}, {"WPDF_DrawBitmapClone", true},   {"WPDF_DC", true},
    {"WPDF_TextOut", true},        {"WPDF_TextRect", true},          {"WPDF_MoveTo", true},
    {"WPDF_LineTo", true},         {"WPDF_Rectangle", true},         {"WPDF_Hyperlink", true},
    {"WPDF_Bookmark", true},       {"WPDF_Outline", true},           {"WPDF_RichEditPrint", false},
    {"WPDF_SetTextDefaultAttr", true}, {"WPDF_SetTextAttr", true},   {"WPDF_SetTextAttrEx", true},
    {"WPDF_SetPenAttr", true},     {"WPDF_SetBrushAttr", true},
};

const char *const CPdfEngine::kLibraryName = "libqbpdfengine.so";

namespace {
QString &libraryOverride()
{
    // A function-local static is built on first use, so it does not depend on initialization order
    // between source files.
    static QString path;
    return path;
}
} // namespace

void CPdfEngine::SetLibraryOverride(const QString &path) { libraryOverride() = path; }

QString CPdfEngine::FindLibrary() { return qb::findProgramModule(QLatin1String(kLibraryName), libraryOverride()); }

CPdfEngine::CPdfEngine(const QString &library)
{
    m_bReady = LoadEntryPoints(library) == 0;
}

CPdfEngine::~CPdfEngine() { Unload(); }

// Returns 0 on success, 1 when the library is not found or does not load, and 2 when a required
// symbol is missing; each failure leaves its reason in m_strError.
int CPdfEngine::LoadEntryPoints(const QString &library)
{
    QString path = library;
    // Only a name containing a slash is taken as a path. A bare name or an empty string is dropped
    // in favour of the FindLibrary search.
    if (!path.contains(QLatin1Char('/')))
        path = FindLibrary();
    if (path.isEmpty()) {
        m_strError = QStringLiteral("%1 not found").arg(QLatin1String(kLibraryName));
        return 1;
    }
    m_library.setFileName(path);
    if (!m_library.load()) {
        m_strError = m_library.errorString();
        return 1;
    }
    for (int i = 0; i < kEntryPoints; ++i) {
        m_entries[i] = reinterpret_cast<void *>(m_library.resolve(kEntryPointTable[i].name));
        if (!m_entries[i] && kEntryPointTable[i].required) {
            m_strError = QStringLiteral("%1: %2 missing").arg(path, QLatin1String(kEntryPointTable[i].name));
            // Symbols resolved before the missing one point into the library, so they are cleared
            // before it is unloaded.
            for (void *&e : m_entries)
                e = nullptr;
            m_library.unload();
            return 2;
        }
    }
    return 0;
}

int CPdfEngine::InitializeEx(const PdfEngineParams &params)
{
    if (!m_bReady)
        return 0;
    // This symbol is optional in the table, so a successful load does not guarantee it.
    if (!Entry(kInitializeEx)) {
        m_strError = QStringLiteral("%1: %2 missing")
                         .arg(m_library.fileName(), QLatin1String(kEntryPointTable[kInitializeEx].name));
        return 0;
    }
    // An engine started before is finalized first rather than left behind.
    Finalize();
    m_hEngine = fn<InitializeExFn>(Entry(kInitializeEx))(params);
    if (!m_hEngine)
        m_strError = QStringLiteral("the PDF engine did not start");
    return 1;
}

int CPdfEngine::BeginDoc(const QString &fileName, int mode)
{
    if (!m_hEngine)
        return 0;
    // The temporary UTF-8 buffer lives until the end of this statement, so the pointer is valid
    // only during the call.
    return fn<BeginDocFn>(Entry(kBeginDoc))(m_hEngine, fileName.toUtf8().constData(), mode);
}

void CPdfEngine::StartPageEx(int width, int height, int rotation)
{
    if (m_hEngine)
        fn<StartPageExFn>(Entry(kStartPageEx))(m_hEngine, width, height, rotation);
}

void CPdfEngine::DrawBMP(int x, int y, int width, int height, const QImage &bitmap)
{
    // The engine receives the address of the QImage object itself, not of its pixel data.
    if (m_hEngine)
        fn<DrawBmpFn>(Entry(kDrawBMP))(m_hEngine, x, y, width, height, &bitmap);
}

void CPdfEngine::TextOut(int x, int y, const QString &text)
{
    if (m_hEngine)
        fn<TextOutFn>(Entry(kTextOut))(m_hEngine, x, y, text.toUtf8().constData());
}

void CPdfEngine::TextRect(int x, int y, int width, int height, const QString &text, int alignment)
{
    if (m_hEngine)
        fn<TextRectFn>(Entry(kTextRect))(m_hEngine, x, y, width, height, text.toUtf8().constData(), alignment);
}

void CPdfEngine::EndPage()
{
    if (m_hEngine)
        fn<HandleFn>(Entry(kEndPage))(m_hEngine);
}

int CPdfEngine::EndDoc()
{
    return m_hEngine ? fn<HandleFn>(Entry(kEndDoc))(m_hEngine) : 0;
}

void CPdfEngine::Finalize()
{
    // Clearing the handle afterwards makes a repeated call harmless, which InitializeEx and Unload
    // rely on.
    if (Entry(kFinalize) && m_hEngine) {
        fn<FinalizeFn>(Entry(kFinalize))(m_hEngine);
        m_hEngine = 0;
    }
}

void CPdfEngine::Unload()
{
    if (m_library.isLoaded()) {
        // Must come before the unload, because the finalize function lives in the library's own
        // code.
        Finalize();
        m_library.unload();
    }
    m_bReady = false;
    for (int i = 0; i < 4; ++i)
        m_entries[i] = nullptr;
}
