// The main window: the connection toggle, the port-0 output panel and the port-2 query.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

#include <array>
#include <cstdint>

// The controls are fields filled by name from the stored form description (Unit1.dfm); the
// handlers are published, so the description binds each control's click to them.
class TForm1 : public TForm
{
public:
    explicit TForm1(TComponent* Owner);

    TButton* B_open = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label6 = nullptr;
    TLabel* Label7 = nullptr;
    TEdit* E_port0 = nullptr;
    TCheckBox* CB_Port0_0 = nullptr;
    TCheckBox* CB_Port0_1 = nullptr;
    TCheckBox* CB_Port0_2 = nullptr;
    TCheckBox* CB_Port0_3 = nullptr;
    TCheckBox* CB_Port0_4 = nullptr;
    TCheckBox* CB_Port0_5 = nullptr;
    TCheckBox* CB_Port0_6 = nullptr;
    TCheckBox* CB_Port0_7 = nullptr;
    TCheckBox* CB_Port2_0 = nullptr;
    TCheckBox* CB_Port2_1 = nullptr;
    TCheckBox* CB_Port2_2 = nullptr;
    TCheckBox* CB_Port2_3 = nullptr;
    TCheckBox* CB_Port2_4 = nullptr;
    TCheckBox* CB_Port2_5 = nullptr;
    TCheckBox* CB_Port2_6 = nullptr;
    TCheckBox* CB_Port2_7 = nullptr;
    TButton* B_ChkTaster = nullptr;

    void B_openClick(TObject* Sender);
    void CB_clicked(TObject* Sender);
    void B_ChkTasterClick(TObject* Sender);

private:
    friend void UpdatePort0(TForm1* Form);

    static const TPublished<TForm1> Published;

    std::array<TCheckBox*, 8> Port0Boxes() const;
    std::array<TCheckBox*, 8> Port2Boxes() const;
};

extern TForm1* Form1;

// The value last composed from the port-0 boxes.
extern std::uint8_t Port0Value;
