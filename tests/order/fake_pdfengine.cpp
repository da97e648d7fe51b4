// A PDF engine that draws nothing and records how it is driven: every call
// with the handle it carries, in order, to the file named by QB_FAKE_PDF_LOG,
// and the parameter block exactly as it arrived to QB_FAKE_PDF_BLOCK. Built a
// second time without WPDF_InitializeEx (QB_FAKE_WITHOUT_INITIALIZE_EX), as an
// older engine would be.
#include "order/PdfEngineParams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Exports the engine's entry points under unmangled C names, so they can be looked up by name in
// the built library. Each one passes through record(), and no state is kept between calls: a
// handle is logged as it arrives and never checked, so a wrong handle or order shows only in the
// log.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Nonzero, and logged in decimal: a call that carries this handle back shows 20817.
constexpr intptr_t kHandle = 0x5151;

void record(const char *call, intptr_t handle, const char *detail = "")
{
    // Opened for appending and closed again on each call, so lines survive an abrupt exit and
    // successive runs add to the same log. With the variable unset or the file unopenable, the
    // call goes unrecorded but still returns normally.
    if (const char *log = std::getenv("QB_FAKE_PDF_LOG"))
        if (FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s %ld %s\n", call, long(handle), detail);
            std::fclose(f);
        }
}

} // namespace

#ifndef QB_FAKE_WITHOUT_INITIALIZE_EX
FAKE_EXPORT intptr_t WPDF_InitializeEx(PdfEngineParams params)
{
    if (const char *out = std::getenv("QB_FAKE_PDF_BLOCK"))
        if (FILE *f = std::fopen(out, "wb")) {
            // Writes the raw bytes, padding included; "wb" truncates, so only the last call's
            // block remains.
            std::fwrite(&params, 1, sizeof params, f);
            std::fclose(f);
        }
    record("InitializeEx", 0);
    return kHandle;
}
#endif

FAKE_EXPORT intptr_t WPDF_Initialize()
{
    record("Initialize", 0);
    return kHandle;
}
FAKE_EXPORT void WPDF_Finalize(intptr_t h) { record("Finalize", h); }
FAKE_EXPORT int WPDF_BeginDoc(intptr_t h, const char *, int mode)
{
    // The document name is not logged, nor is the value of a nonzero mode.
    record("BeginDoc", h, mode == 0 ? "mode 0" : "other mode");
    return 1;
}
FAKE_EXPORT int WPDF_StartPageEx(intptr_t h, int w, int height, int rotation)
{
    char size[64];
    // Three ints of at most 11 characters plus separators need 39 bytes with the terminator, so 64
    // cannot truncate.
    std::snprintf(size, sizeof size, "%d x %d, %d", w, height, rotation);
    record("StartPageEx", h, size);
    return 1;
}
FAKE_EXPORT int WPDF_DrawBMP(intptr_t h, int, int, int, int, const void *) { return record("DrawBMP", h), 1; }
FAKE_EXPORT int WPDF_TextOut(intptr_t h, int, int, const char *) { return record("TextOut", h), 1; }
FAKE_EXPORT int WPDF_TextRect(intptr_t h, int, int, int, int, const char *, int) { return record("TextRect", h), 1; }
FAKE_EXPORT int WPDF_EndPage(intptr_t h) { return record("EndPage", h), 1; }
FAKE_EXPORT int WPDF_EndDoc(intptr_t h) { return record("EndDoc", h), 1; }

// The stringized name keeps its prefix, so these log "WPDF_MoveTo" where the functions above log
// "TextOut". Only the handle is declared, so other arguments go unrecorded, and the result is 0,
// not 1.
#define FAKE_UNUSED(name)                                                                                              \
    FAKE_EXPORT int name(intptr_t h) { return record(#name, h), 0; }
FAKE_UNUSED(WPDF_FinalizeAll)
FAKE_UNUSED(WPDF_SetResult)
FAKE_UNUSED(WPDF_StartPage)
FAKE_UNUSED(WPDF_StartWatermark)
FAKE_UNUSED(WPDF_StartWatermarkEx)
FAKE_UNUSED(WPDF_EndWatermark)
FAKE_UNUSED(WPDF_DrawWatermark)
FAKE_UNUSED(WPDF_SetSProp)
FAKE_UNUSED(WPDF_SetIProp)
FAKE_UNUSED(WPDF_ExecCommand)
FAKE_UNUSED(WPDF_DrawMetafile)
FAKE_UNUSED(WPDF_DrawDIB)
FAKE_UNUSED(WPDF_DrawJPEG)
FAKE_UNUSED(WPDF_DrawBitmapFile)
FAKE_UNUSED(WPDF_DrawBitmapClone)
FAKE_UNUSED(WPDF_DC)
FAKE_UNUSED(WPDF_MoveTo)
FAKE_UNUSED(WPDF_LineTo)
FAKE_UNUSED(WPDF_Rectangle)
FAKE_UNUSED(WPDF_Hyperlink)
FAKE_UNUSED(WPDF_Bookmark)
FAKE_UNUSED(WPDF_Outline)
FAKE_UNUSED(WPDF_RichEditPrint)
FAKE_UNUSED(WPDF_SetTextDefaultAttr)
FAKE_UNUSED(WPDF_SetTextAttr)
FAKE_UNUSED(WPDF_SetTextAttrEx)
FAKE_UNUSED(WPDF_SetPenAttr)
FAKE_UNUSED(WPDF_SetBrushAttr)
