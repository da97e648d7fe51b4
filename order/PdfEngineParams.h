// The block a PDF engine is started with, handed by value to the engine's
// WPDF_InitializeEx. The designer's binder (PdfEngine.h) and the engine
// plug-in both read this one declaration, so the two cannot drift apart.
// Plain C++ without Qt: the plug-in has nothing of the designer but this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct PdfEngineParams {
    static constexpr int32_t kSize = 2056;
    static constexpr int kTextSize = 256;
    // Every coordinate, width and height handed to the engine later is in
    // these units; the engine draws in hundredths of an inch.
    static constexpr int32_t kUnitsPerInch = 100;
    // The revision of the calls and arguments the designer makes, four digits.
    static constexpr const char *kInterfaceCode = "0100";
    static constexpr const char *kLicensee = "Corvantis";

    int32_t size;              // the block's own size; an engine refuses any other
    uint8_t unused1[36];
    int32_t unitsPerInchX;
    int32_t unitsPerInchY;
    uint8_t unused2[156];
    char marker[56];           // "@@": the text fields that follow are set
    char reserved[kTextSize];  // empty
    char code[kTextSize];      // kInterfaceCode
    char licensee[5][kTextSize];
    int32_t end;               // 0

    // The block the PDF export starts the engine with; everything not named
    // here is zero.
    static PdfEngineParams ForExport()
    {
        PdfEngineParams p;
        std::memset(&p, 0, sizeof p);
        p.size = kSize;
        p.unitsPerInchX = kUnitsPerInch;
        p.unitsPerInchY = kUnitsPerInch;
        std::memcpy(p.marker, "@@", 3);
        std::memcpy(p.code, kInterfaceCode, std::strlen(kInterfaceCode) + 1);
        for (char *name : p.licensee)
            std::memcpy(name, kLicensee, std::strlen(kLicensee) + 1);
        return p;
    }

    // Why an engine cannot work with this block; null when it can. Every text
    // must end inside its field, so a reader never runs past the block.
    const char *Fault() const
    {
        if (size != kSize)
            return "parameter block of another size";
        if (unitsPerInchX != kUnitsPerInch || unitsPerInchY != kUnitsPerInch)
            return "units other than hundredths of an inch";
        if (!terminated(marker, sizeof marker) || std::strcmp(marker, "@@") != 0)
            return "parameter block without its marker";
        if (!terminated(reserved, kTextSize) || !terminated(code, kTextSize))
            return "unterminated text in the parameter block";
        for (const char *name : licensee)
            if (!terminated(name, kTextSize))
                return "unterminated text in the parameter block";
        if (std::strlen(code) != 4)
            return "interface code that is not four digits";
        for (int i = 0; i < 4; ++i)
            if (code[i] < '0' || code[i] > '9')
                return "interface code that is not four digits";
        return nullptr;
    }

private:
    static bool terminated(const char *text, size_t size) { return std::memchr(text, 0, size) != nullptr; }
};

static_assert(sizeof(PdfEngineParams) == PdfEngineParams::kSize);
static_assert(offsetof(PdfEngineParams, unitsPerInchX) == 40 && offsetof(PdfEngineParams, unitsPerInchY) == 44);
static_assert(offsetof(PdfEngineParams, marker) == 204 && offsetof(PdfEngineParams, reserved) == 260);
static_assert(offsetof(PdfEngineParams, code) == 516 && offsetof(PdfEngineParams, licensee) == 772);
static_assert(offsetof(PdfEngineParams, end) == 2052);
