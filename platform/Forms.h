// The application object, forms built from a stored form description, and the message
// dialogs: the desktop platform the window is written against, free of any toolkit. The
// members marked "backend" are each backend's (qt/, win32/); the rest is shared.
#pragma once

#include "Classes.h"
#include "Controls.h"
#include "SysUtils.h"
#include "Windows.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef MessageBox
#undef MessageBox // windows.h maps it to MessageBoxA/W; ours is TApplication's method
#endif

#ifndef _WIN32
constexpr int MB_OK = 0x0;
constexpr int IDOK = 1;
#endif

// What a form publishes to its stored description, by name: the fields that hold its controls
// and the handlers that its controls' clicks may name. For example
//   const TPublished<TForm1> TForm1::Published = {
//       .Fields = {{"B_open", &TForm1::B_open}},
//       .Handlers = {{"B_openClick", &TForm1::B_openClick}},
//   };
template <class Form> struct TPublished
{
    struct Field
    {
        template <class Control>
        Field(const char* name, Control* Form::*field)
            : Name(name), Store([field](Form& form, TObject* control) {
                  auto* typed = dynamic_cast<Control*>(control);
                  if (typed != nullptr)
                      form.*field = typed;
                  return typed != nullptr;
              })
        {}
        const char* Name;
        // Stores the control in the field; false when the field holds another class.
        std::function<bool(Form& form, TObject* control)> Store;
    };
    struct Handler
    {
        const char* Name;
        void (Form::*Method)(TObject* Sender);
    };
    std::vector<Field> Fields;
    std::vector<Handler> Handlers;
};

// A form's published names with the form bound, as the loader takes them.
struct TPublishedBindings
{
    std::map<std::string, std::function<bool(TObject* control)>> Fields;
    std::map<std::string, TNotifyEvent> Handlers;
};

// A window built from a stored form description (see FormDescription.h): the form's place, outer
// size, caption and font, and its controls with their places, texts, fonts, tab order and
// OnClick handlers.
class TForm : public TWinControl
{
public:
    explicit TForm(TComponent* Owner); // backend

    String Caption() const { return Text(); }
    void SetCaption(const String& caption) { SetText(caption); }

    // Shows the window, the focus on the first control in the tab order.
    void Show(); // backend

    // Every control that takes the focus, in the order Tab visits them: each parent's by their
    // TabOrder, a container's own controls right after it.
    const std::vector<TWinControl*>& TabChain() const { return tabChain_; }
    void SetTabChain(std::vector<TWinControl*> chain);

protected:
    // Creates each control, stores it in the published field of its name and binds its click to
    // the published handler named. Raises Exception, leaving the form half built, when the text
    // is malformed or names a class, property, field or handler this form or platform lacks,
    // or leaves a published field empty: the description and the code disagree.
    template <class Form>
    void LoadDescription(Form* form, std::string_view description,
                         const TPublished<Form>& published)
    {
        TPublishedBindings bindings;
        for (const auto& field : published.Fields)
            bindings.Fields.emplace(field.Name, [form, &field](TObject* control) {
                return field.Store(*form, control);
            });
        for (const auto& handler : published.Handlers)
            bindings.Handlers.emplace(
                handler.Name,
                [form, method = handler.Method](TObject* Sender) { (form->*method)(Sender); });
        ApplyDescription(description, bindings);
    }

private:
    void ApplyDescription(std::string_view description, const TPublishedBindings& bindings);
    void ApplyTabChain(); // backend

    std::vector<TWinControl*> tabChain_;
};

// The toolkit's application behind TApplication; each backend defines it.
struct TNativeApplication;

class TApplication : public TComponent
{
public:
    TApplication(int& argc, char** argv); // backend
    ~TApplication() override;             // backend

    // Starts the toolkit; raises Exception when there is no display to show windows on.
    void Initialize(); // backend

    // Constructs the form owned by the application; the first one is the main window.
    template <class Form> void CreateForm(Form*& reference)
    {
        auto form = std::make_unique<Form>(this);
        reference = form.get();
        if (MainForm == nullptr)
            MainForm = reference;
        forms_.push_back(std::move(form));
    }

    // Runs the event loop until the main window is closed or Terminate is called.
    void Run(); // backend
    // Ends Run once the handler or queued procedure that calls it has returned; call it on the
    // window's thread (another thread queues it: TThread::Queue).
    void Terminate(); // backend

    void ShowException(Exception* E); // backend
    // Shows the exception that is being handled; call only from a catch block.
    void HandleException(TObject* Sender);

    // A modal message box owned by the application's active window (the main window when
    // none is active), OK button only, no icon. Returns IDOK.
    int MessageBox(const String& Text, const String& Caption, int Flags); // backend

    // The executable's file name without folder, cut before its first dot, with every
    // character after the first in lower case.
    String Title() const;

    TForm* MainForm = nullptr;

    TNativeApplication* Native() const { return native_.get(); }

private:
    friend class TThread;

    String ExecutablePath() const; // backend

    // TThread::Queue's hand-over: the backend opens it once its event loop can take wake-ups
    // and closes it before the toolkit goes. Wake makes the window's thread call RunQueued
    // soon; it is called from any thread, under the queue's lock.
    void OpenQueue();
    void CloseQueue();
    void WakeQueue(); // backend
    void RunQueued();

    int& argc_;
    char** argv_;
    std::unique_ptr<TNativeApplication> native_;
    std::vector<std::unique_ptr<TForm>> forms_; // destroyed before native_
};

extern TApplication* Application;

// A modal dialog centred on the screen with the text, one OK button and no icon; its
// caption is the application's title.
void ShowMessage(const String& Text); // backend

// The title rule applied to an executable's path (either kind of slash).
String TitleFromExecutable(const String& path);

// Where a window with this outer frame opens on a screen whose work area (the screen less its
// task bars and panels) is given: at its own place when the whole frame fits, otherwise moved
// the least that makes it fit, its size kept; on an axis where it is larger than the work
// area, its edge at the work area's top or left, so the title bar and the first controls stay
// in reach.
TBounds FittedInWorkArea(const TBounds& frame, const TBounds& workArea);

// The work area of the screen a window with this outer frame would open on, in the coordinates
// of a form's place: so a window can be placed beside another before it is shown.
TBounds WorkAreaOf(const TBounds& frame); // backend
