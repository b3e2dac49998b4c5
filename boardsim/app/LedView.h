// One LED of the board, drawn round: red when lit, dark when not.
#pragma once

#include <QWidget>

namespace boardsim {

class LedView : public QWidget
{
    Q_OBJECT
public:
    explicit LedView(QWidget* parent = nullptr);

    bool IsLit() const { return lit_; }
    void SetLit(bool lit);

    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lit_ = false;
};

} // namespace boardsim
