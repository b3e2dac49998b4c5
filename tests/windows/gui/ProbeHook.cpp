// gui_probe_hook.dll - the probe's hook inside the program (see ProbeHook.h).
#include "ProbeHook.h"

namespace {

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
            SelectObject(dc, before);
            ReleaseDC(control, dc);
        }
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
