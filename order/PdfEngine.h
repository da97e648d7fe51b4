// The PDF engine, bound at run time. The engine is a plug-in library of its
// own ("libqbpdfengine.so" in the program folder); the designer works without
// it, and the PDF export is then unavailable. CPdfEngine resolves the engine's
// functions by name and forwards calls to them; every call but the
// initialisation carries the engine handle it returned.
//
// Lifecycle: constructed (library loaded, ready) -> InitializeEx -> BeginDoc ->
// StartPageEx/EndPage per sheet -> EndDoc -> Finalize -> unloaded by the
// destructor, which also finalizes an export that stopped early.
#pragma once
#include "order/PdfEngineParams.h"

#include <QImage>
#include <QLibrary>
#include <QString>
#include <cstdint>

class CPdfEngine {
public:
    // The engine's functions, in lookup order, and whether the library is
    // unusable without each.
    static constexpr int kEntryPoints = 38;
    struct EntryPoint {
        const char *name;
        bool required;
    };
    static const EntryPoint kEntryPointTable[kEntryPoints];

    // The plug-in's file name, looked up in the program folders.
    static const char *const kLibraryName;
    // Where the designer looks for the engine: beside the running program, then
    // the data folder. Empty when it is in neither.
    static QString FindLibrary();
    // Test support: FindLibrary answers this path (empty: look in the folders).
    static void SetLibraryOverride(const QString &path);

    // Loads the library (a path, or a name found as FindLibrary does).
    explicit CPdfEngine(const QString &library);
    ~CPdfEngine();
    CPdfEngine(const CPdfEngine &) = delete;
    CPdfEngine &operator=(const CPdfEngine &) = delete;

    // 0 loaded, 1 the library cannot be loaded, 2 a required function is missing
    // (the library is released again).
    int LoadEntryPoints(const QString &library);
    bool IsReady() const { return m_bReady; }
    // Why the engine is not ready, for the user.
    QString ErrorText() const { return m_strError; }

    // Starts an engine with the block and keeps the handle it returns: 1 when
    // the library has WPDF_InitializeEx, else 0 (the handle stays as it was).
    // An engine that refuses the block returns no handle: HasEngine() says.
    int InitializeEx(const PdfEngineParams &params);
    bool HasEngine() const { return m_hEngine != 0; }
    // fileName is handed over as UTF-8. 0 when the engine refuses the document.
    int BeginDoc(const QString &fileName, int mode);
    void StartPageEx(int width, int height, int rotation);
    // The image stays the caller's.
    void DrawBMP(int x, int y, int width, int height, const QImage &bitmap);
    void TextOut(int x, int y, const QString &text);
    // alignment: 0 left, 1 right, 2 centred.
    void TextRect(int x, int y, int width, int height, const QString &text, int alignment);
    void EndPage();
    // 1 when the engine completed the file.
    int EndDoc();
    void Finalize();
    void Unload();

private:
    void *Entry(int index) const { return m_entries[index]; }

    void *m_entries[kEntryPoints] = {};
    intptr_t m_hEngine = 0;
    QLibrary m_library;
    bool m_bReady = false;
    QString m_strError;
};
