/*
 * Runs the main window, which drives the port-0 outputs and reads the port-2 inputs through the
 * function table PortLibrary. The constructor loads the form description, which fills the control
 * pointers and binds the click handlers. The caption of B_open decides whether bytes may go out,
 * so the handlers compare it before they use the line. A port-0 click recomposes the whole value
 * in UpdatePort0 and sends it when the line is open; the port-2 query sends a frame and waits for
 * one reply byte.
 */
#include "Unit1.h"

#include "Frames.h"
#include "PortLibrary.h"

#include <cstring>
#include <string_view>

// The form description, built into the program from Unit1.dfm.
extern const std::string_view Unit1Description;

// Null until WinMain has passed it to Application->CreateForm.
TForm1* Form1 = nullptr;
std::uint8_t Port0Value = 0;

namespace {

// The connection state is the caption of B_open, compared exactly.
const String CaptionClosed = "COM öffnen";
const String CaptionOpen = "COM schliessen";

const String MessageNoLibrary = "DLL kann nicht geladen werden";
const String MessageOpenFailed = "Fehler";
const String MessageCaption = "Meldung !";
const String MessageNotOpen = "COM-Schnittstelle noch nicht geöffnet";
const String MessageNoReply = "Bitte Verbindung zum Controller überprüfen";

} // namespace

// The strings are the names looked up in the form description, so renaming a control or handler
// means changing the string here and the description together.
const TPublished<TForm1> TForm1::Published = {
    .Fields = {{"B_open", &TForm1::B_open},          {"Label1", &TForm1::Label1},
               {"Label2", &TForm1::Label2},          {"GroupBox1", &TForm1::GroupBox1},
               {"Label3", &TForm1::Label3},          {"Label4", &TForm1::Label4},
               {"Label5", &TForm1::Label5},          {"Label6", &TForm1::Label6},
               {"Label7", &TForm1::Label7},          {"E_port0", &TForm1::E_port0},
               {"CB_Port0_0", &TForm1::CB_Port0_0},  {"CB_Port0_1", &TForm1::CB_Port0_1},
               {"CB_Port0_2", &TForm1::CB_Port0_2},  {"CB_Port0_3", &TForm1::CB_Port0_3},
               {"CB_Port0_4", &TForm1::CB_Port0_4},  {"CB_Port0_5", &TForm1::CB_Port0_5},
               {"CB_Port0_6", &TForm1::CB_Port0_6},  {"CB_Port0_7", &TForm1::CB_Port0_7},
               {"CB_Port2_0", &TForm1::CB_Port2_0},  {"CB_Port2_1", &TForm1::CB_Port2_1},
               {"CB_Port2_2", &TForm1::CB_Port2_2},  {"CB_Port2_3", &TForm1::CB_Port2_3},
               {"CB_Port2_4", &TForm1::CB_Port2_4},  {"CB_Port2_5", &TForm1::CB_Port2_5},
               {"CB_Port2_6", &TForm1::CB_Port2_6},  {"CB_Port2_7", &TForm1::CB_Port2_7},
               {"B_ChkTaster", &TForm1::B_ChkTaster}},
    .Handlers = {{"B_openClick", &TForm1::B_openClick},
                 {"CB_clicked", &TForm1::CB_clicked},
                 {"B_ChkTasterClick", &TForm1::B_ChkTasterClick}},
};

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    // Must come first: until the description is loaded, B_open is still null.
    LoadDescription(this, Unit1Description, Published);
    // Sets the exact text that B_openClick compares with, so the first click opens the line.
    B_open->SetCaption(CaptionClosed);
}

std::array<TCheckBox*, 8> TForm1::Port0Boxes() const
{
    // The index in the array is the line number on the port: element 3 is the box for P 0.3.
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
        // The order matters: OPENCOM is looked at only after the library has loaded.
        if (!LoadPortLibrary() || PortLibrary.OPENCOM == nullptr) {
            ShowMessage(MessageNoLibrary);
            return;
        }
        char descriptor[16];
        // Stops the build if the sizes ever differ, since the copy below would then read past
        // LineDescriptor or miss part of it.
        static_assert(sizeof descriptor == sizeof LineDescriptor);
        std::memcpy(descriptor, LineDescriptor, sizeof descriptor);
        // OPENCOM reports success with a non-zero result; on 0 the caption stays as it was and the
        // next click tries again.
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
    // Reads all eight boxes on each click, so the value never depends on which box was clicked or
    // on earlier clicks.
    for (int line = 0; line < PortLineCount; ++line)
        lines[line] = boxes[line]->Checked();
    Port0Value = PortValue(lines);
    Form->E_port0->SetText(IntToStr(Port0Value));

    // With the line closed, only Port0Value and the text field change.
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

    // Set before the query goes out, so that the time-out is in place when READBYTE waits for the
    // reply.
    PortLibrary.TIMEOUT(ReadTimeoutMs);
    for (const int byte : ReadPort2Frame())
        PortLibrary.SENDBYTE(byte);
    const int reply = PortLibrary.READBYTE();
    if (reply == NoReply) {
        Application->MessageBox(MessageNoReply, MessageCaption, MB_OK);
        return;
    }
    // Codes below NoReply end the query without a message, and the boxes keep their last state.
    if (reply < NoReply)
        return;

    lines = LinesOf(reply);
    const auto boxes = Port2Boxes();
    for (int line = 0; line < PortLineCount; ++line)
        boxes[line]->SetChecked(lines[line]);
}
