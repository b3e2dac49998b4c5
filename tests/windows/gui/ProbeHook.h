// What the probe's hook, loaded into the program by Windows' hook mechanism, reports about a
// control's font: a font handle means nothing in another process, so the font is read where it
// lives and written into memory the two processes share.
#pragma once

#include <windows.h>

// Sent to a control of the program; the hook answers it into the shared report.
inline UINT ProbeFontMessage()
{
    return RegisterWindowMessageW(L"rs232board.gui-probe.font");
}

constexpr const wchar_t* ProbeFontReportName = L"Local\\rs232board-gui-probe-font";

struct ProbeFontReport
{
    LONG valid;  // 1 once the hook filled it in
    LONG height; // the LOGFONT's
    LONG weight;
    LONG underline;
    WCHAR face[LF_FACESIZE];     // the face asked for
    WCHAR realized[LF_FACESIZE]; // the face the system chose (GetTextFaceW)
    LONG codePage;               // the program's ANSI code page (GetACP)
    // The characters of the control's text that font has no glyph for, each once; empty when it
    // shows them all.
    WCHAR missing[64];
};
