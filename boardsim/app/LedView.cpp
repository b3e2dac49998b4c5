/*
 * Draws one LED as a round bulb with an off-centre glow, choosing its colours by the lit state
 * that SetLit keeps.
 */
#include "LedView.h"

#include <QPainter>
#include <QRadialGradient>

namespace boardsim {

LedView::LedView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LedView::SetLit(bool lit)
{
    // An unchanged state needs no repaint. Port 0 sets all eight LEDs at once, though often few of
    // them change.
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

void LedView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bulb = QRectF(rect()).adjusted(2, 2, -2, -2);
    QRadialGradient glow(bulb.center() - QPointF(bulb.width() / 6, bulb.height() / 6),
                         bulb.width() / 1.6);
    glow.setColorAt(0, lit_ ? QColor(255, 150, 140) : QColor(110, 60, 60));
    glow.setColorAt(1, lit_ ? QColor(215, 10, 10) : QColor(55, 25, 25));
    painter.setBrush(glow);
    painter.setPen(QPen(QColor(40, 20, 20), 1.2));
    painter.drawEllipse(bulb);
}

} // namespace boardsim
