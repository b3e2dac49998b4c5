#include "Unit1.h"

#include "Frames.h"
#include "PortLibrary.h"

#include <cstring>

TForm1* Form1 = nullptr;
std::uint8_t Port0Value = 0;

namespace {

// The connection state is the caption of B_open, compared exactly.
const String CaptionClosed = QStringLiteral("COM öffnen");
const String CaptionOpen = QStringLiteral("COM schliessen");

const String MessageNoLibrary = QStringLiteral("DLL kann nicht geladen werden");
const String MessageOpenFailed = QStringLiteral("Fehler");
const String MessageCaption = QStringLiteral("Meldung !");
const String MessageNotOpen = QStringLiteral("COM-Schnittstelle noch nicht geöffnet");
const String MessageNoReply = QStringLiteral("Bitte Verbindung zum Controller überprüfen");

} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    LoadDescription(this);
    B_open->SetCaption(CaptionClosed);
}

std::array<TCheckBox*, 8> TForm1::Port0Boxes() const
{
    return {CB_Port0_0, CB_Port0_1, CB_Port0_2, CB_Port0_3,
            CB_Port0_4, CB_Port0_5, CB_Port0_6, CB_Port0_7};
}

std::array<TCheckBox*, 8> TForm1::Port2Boxes() const
{
    return {CB_Port2_0, CB_Port2_1, CB_Port2_2, CB_Port2_3,
            CB_Port2_4, CB_Port2_5, CB_Port2_6, CB_Port2_7};
}

void TForm1::B_openClick(TObject* /*Sender*/)
{
    if (B_open->Caption() != CaptionClosed) {
        PortLibrary.CLOSECOM();
        B_open->SetCaption(CaptionClosed);
        return;
    }

    try {
        if (!LoadPortLibrary() || PortLibrary.OPENCOM == nullptr) {
            ShowMessage(MessageNoLibrary);
            return;
        }
        char descriptor[16];
        static_assert(sizeof descriptor == sizeof LineDescriptor);
        std::memcpy(descriptor, LineDescriptor, sizeof descriptor);
        if (PortLibrary.OPENCOM(descriptor) != 0)
            B_open->SetCaption(CaptionOpen);
        else
            ShowMessage(MessageOpenFailed);
    } catch (...) {
        ShowMessage(MessageNoLibrary);
    }
}

void TForm1::CB_clicked(TObject* /*Sender*/)
{
    UpdatePort0(this);
}

void UpdatePort0(TForm1* Form)
{
    PortLines lines{};
    const auto boxes = Form->Port0Boxes();
    for (int line = 0; line < PortLineCount; ++line)
        lines[line] = boxes[line]->Checked();
    Port0Value = PortValue(lines);
    Form->E_port0->SetText(String::number(Port0Value));

    if (Form->B_open->Caption() == CaptionOpen)
        for (const int byte : SetPort0Frame(Port0Value))
            PortLibrary.SENDBYTE(byte);
}

void TForm1::B_ChkTasterClick(TObject* /*Sender*/)
{
    PortLines lines{};
    if (B_open->Caption() != CaptionOpen) {
        Application->MessageBox(MessageNotOpen, MessageCaption, MB_OK);
        return;
    }

    PortLibrary.TIMEOUT(ReadTimeoutMs);
    for (const int byte : ReadPort2Frame())
        PortLibrary.SENDBYTE(byte);
    const int reply = PortLibrary.READBYTE();
    if (reply == NoReply) {
        Application->MessageBox(MessageNoReply, MessageCaption, MB_OK);
        return;
    }
    if (reply < NoReply)
        return;

    lines = LinesOf(reply);
    const auto boxes = Port2Boxes();
    for (int line = 0; line < PortLineCount; ++line)
        boxes[line]->SetChecked(lines[line]);
}
