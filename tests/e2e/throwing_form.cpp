// A program on the platform whose button's click raises an Exception, which the platform shows
// with the application's ShowException: the real program raises none from a click, so the
// tests of the focus after that message use this one. Its form description is the file
// FORM_DESCRIPTION names, read at start.
#include "Forms.h"
#include "StdCtrls.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

class TThrowingForm : public TForm
{
public:
    explicit TThrowingForm(TComponent* Owner) : TForm(Owner)
    {
        std::ifstream file(FORM_DESCRIPTION, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        description_ = text.str();
        LoadDescription(this, description_, Published);
    }

    void B_throwClick(TObject* /*Sender*/) { throw Exception("Ausnahme aus einem Klick"); }

    TButton* B_other = nullptr;
    TButton* B_throw = nullptr;
    static const TPublished<TThrowingForm> Published;

private:
    std::string description_;
};

const TPublished<TThrowingForm> TThrowingForm::Published = {
    .Fields = {{"B_other", &TThrowingForm::B_other}, {"B_throw", &TThrowingForm::B_throw}},
    .Handlers = {{"B_throwClick", &TThrowingForm::B_throwClick}},
};

TThrowingForm* Form1 = nullptr;

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    return 0;
}
