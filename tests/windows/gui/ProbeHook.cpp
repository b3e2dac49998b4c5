// gui_probe_hook.dll - the probe's hook inside the program (see ProbeHook.h).
#include "ProbeHook.h"

#include <string>
#include <vector>

namespace {

// The characters of the control's text that the font selected into dc lacks: a bitmap font's cut
// holds only its code page's characters, and the system draws the rest as a box.
void FindMissing(HWND control, HDC dc, WCHAR (&missing)[64])
{
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    std::vector<WORD> glyphs(text.size() + 1);
    if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) {
        lstrcpynW(missing, text.c_str(), 64); // unknown: none of them is shown for sure
        return;
    }
    std::wstring lacking;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (glyphs[i] == 0xffff && lacking.find(text[i]) == std::wstring::npos)
            lacking += text[i];
    lstrcpynW(missing, lacking.c_str(), 64);
}

void Report(HWND control)
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, ProbeFontReportName);
    if (mapping == nullptr)
        return;
    auto* report = static_cast<ProbeFontReport*>(
        MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeFontReport)));
    if (report != nullptr) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        LOGFONTW logical{};
        if (font != nullptr && GetObjectW(font, sizeof logical, &logical) != 0) {
            report->height = logical.lfHeight;
            report->weight = logical.lfWeight;
            report->underline = logical.lfUnderline ? 1 : 0;
            lstrcpynW(report->face, logical.lfFaceName, LF_FACESIZE);
            HDC dc = GetDC(control);
            HGDIOBJ before = SelectObject(dc, font);
            GetTextFaceW(dc, LF_FACESIZE, report->realized);
            FindMissing(control, dc, report->missing);
            SelectObject(dc, before);
            ReleaseDC(control, dc);
        }
        report->codePage = static_cast<LONG>(GetACP());
        report->valid = 1;
        UnmapViewOfFile(report);
    }
    CloseHandle(mapping);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    ProbeCallWndProc(int code, WPARAM wParam, LPARAM lParam)
{
    static const UINT fontMessage = ProbeFontMessage();
    if (code == HC_ACTION) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (call->message == fontMessage)
            Report(call->hwnd);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
