// The virtual board's window on Qt's widgets, offscreen: the shared cases (BoardWindowCases.cpp)
// through a harness that reads the widgets back and presses them with QTest's mouse.
#include "BoardWindowCases.h"
#include "GuiTest.h"
#include "StoredForm.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

namespace {

constexpr int WaitMs = 5000;
// The outer frame about the client area, as the backend reckons it: 4 pixels each side and a
// 19-pixel title bar.
constexpr int FrameWidth = 2 * 4;
constexpr int FrameHeight = 2 * 4 + 19;

TBounds AsBounds(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

class QtHarness : public BoardWindowHarness
{
public:
    FormDescription::Object StoredForm() const override
    {
        return storedform::Read(RS232BOARD_BOARD_FORM_DESCRIPTION);
    }
    int Scaled(int designed) const override { return designed; }

    bool Show(TForm* form) override
    {
        form->Show();
        Widget(form)->activateWindow();
        // Active, so that no focus arriving late takes a press away.
        return QTest::qWaitForWindowActive(Widget(form));
    }

    TBounds OuterFrame(const TForm* form) const override
    {
        const QWidget* window = Widget(form);
        return {window->x(), window->y(), window->width() + FrameWidth,
                window->height() + FrameHeight};
    }
    TBounds Placed(const TWinControl* control) const override
    {
        return AsBounds(Widget(control)->geometry());
    }
    TBounds ClientArea(const TWinControl* control) const override
    {
        return AsBounds(Widget(control)->rect());
    }
    bool HeldBy(const TWinControl* control, const TWinControl* holder) const override
    {
        return Widget(control)->parentWidget() == Widget(holder);
    }
    String ShownText(const TWinControl* control) const override
    {
        const QWidget* widget = Widget(control);
        if (widget->isWindow())
            return widget->windowTitle().toStdString();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            return button->text().toStdString();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            return label->text().toStdString();
        if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            return group->title().toStdString();
        return widget->toolTip().toStdString(); // a shape's hint; none for the log
    }
    bool Visible(const TWinControl* control) const override { return Widget(control)->isVisible(); }

    void Press(const TWinControl* control) override
    {
        QWidget* widget = Widget(control);
        QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    void Release(const TWinControl* control) override
    {
        QWidget* widget = Widget(control);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    bool RunUntil(const std::function<bool()>& condition) override
    {
        return QTest::qWaitFor(condition, WaitMs);
    }
};

} // namespace

std::unique_ptr<BoardWindowHarness> MakeBoardWindowHarness()
{
    return std::make_unique<QtHarness>();
}
