// The application object, forms built from a stored form description, and the message
// dialogs: the desktop platform the window is written against, over Qt Widgets.
#pragma once

#include "Classes.h"
#include "SysUtils.h"
#include "Windows.h"

#include <QWidget>

#include <memory>
#include <vector>

#ifdef MessageBox
#undef MessageBox // windows.h maps it to MessageBoxA/W; ours is TApplication's method
#endif

#ifndef _WIN32
constexpr int MB_OK = 0x0;
constexpr int IDOK = 1;
#endif

class QApplication;

// A window built from a stored form description: a Qt Designer form compiled by uic,
// whose controls carry a few properties of our own that uic cannot express:
//   OnClick     the name of the form's published method that handles the control's click;
//   FontHeight  the font's height in pixels, negative as stored (character height);
//   Left, Top   the window's stored position on the screen (on the form itself).
class TForm : public QWidget
{
    Q_OBJECT
public:
    explicit TForm(TComponent* owner);

protected:
    // Builds the controls, then binds the properties above. A handler name that the form
    // does not publish raises Exception: the description and the code disagree.
    template <class Description> void LoadDescription(Description* description)
    {
        description->setupUi(this);
        BindDescription();
    }

private:
    void BindDescription();
    void BindControl(QWidget* control);
};

class TApplication : public QObject
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();

    // Constructs the form owned by the application; the first one is the main window.
    template <class Form> void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>(this);
        reference = form.get();
        if (MainForm == nullptr)
            MainForm = reference;
        forms_.push_back(std::move(form));
    }

    // Runs the event loop until the main window is closed.
    void Run();

    void ShowException(Exception* E);
    // Shows the exception that is being handled; call only from a catch block.
    void HandleException(TObject* Sender);

    // A modal message box owned by the application's active window (the main window when
    // none is active), OK button only, no icon. Returns IDOK.
    int MessageBox(const String& Text, const String& Caption, int Flags);

    // The executable's file name without folder, cut before its first dot, with every
    // character after the first in lower case.
    String Title() const;

    TForm* MainForm = nullptr;

private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> qt_;
    std::vector<std::unique_ptr<TForm>> forms_; // destroyed before qt_
};

extern TApplication* Application;

// A modal dialog centred on the screen with the text, one OK button and no icon; its
// caption is the application's title.
void ShowMessage(const String& Text);

// The title rule applied to an executable's path.
String TitleFromExecutable(const String& path);
