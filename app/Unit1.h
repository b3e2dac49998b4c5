// The main window: the connection toggle, the port-0 output panel and the port-2 query.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"
#include "ui_Unit1.h"

#include <array>
#include <cstdint>

// The controls are fields filled by name from the stored form description (Unit1.ui);
// the handlers are published, so the description binds each control's click to them.
class TForm1 : public TForm, public Ui::TForm1
{
    Q_OBJECT
public:
    explicit TForm1(TComponent* Owner);

    Q_INVOKABLE void B_openClick(TObject* Sender);
    Q_INVOKABLE void CB_clicked(TObject* Sender);
    Q_INVOKABLE void B_ChkTasterClick(TObject* Sender);

private:
    friend void UpdatePort0(TForm1* Form);

    std::array<TCheckBox*, 8> Port0Boxes() const;
    std::array<TCheckBox*, 8> Port2Boxes() const;
};

extern TForm1* Form1;

// The value last composed from the port-0 boxes.
extern std::uint8_t Port0Value;
