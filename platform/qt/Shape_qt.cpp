// The shape over a plain widget that paints it.
#include "ExtCtrls.h"
#include "QtControls.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

QColor ToQColor(TColor color)
{
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

// Keeps no copy of colour or shape: each paint reads them from the control, so a change shows at
// the next paint.
class ShapeWidget : public QWidget
{
public:
    ShapeWidget(const TShape* control, QWidget* parent) : QWidget(parent), control_(control) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(ToQColor(control_->Brush().Color));
        // Inside the pen's width, so the outline is not cut at the edges.
        QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (control_->Shape() == stCircle) {
            // The largest centred circle: a 40 by 20 widget gives an area of 39 by 19, so side is
            // 19 and the circle starts at (10.5, 0.5).
            const qreal side = std::min(area.width(), area.height());
            area = QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
            painter.drawEllipse(area);
        } else {
            painter.drawRect(area);
        }
    }

private:
    // Not owned; must stay valid as long as the widget can be painted.
    const TShape* control_;
};

} // namespace

TShape::TShape(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(new TNativeControl(new ShapeWidget(this, Widget(Parent))));
}

String TShape::Hint() const
{
    // The tooltip is the hint's only store; no copy is kept here.
    return FromQString(Widget(this)->toolTip());
}

void TShape::SetHint(const String& hint)
{
    QWidget* shape = Widget(this);
    shape->setToolTip(ToQString(hint));
    shape->setAccessibleName(ToQString(hint));
}

void TShape::Repaint()
{
    // Only schedules a paint: the event loop runs it later, merging repeated calls.
    Widget(this)->update();
}
