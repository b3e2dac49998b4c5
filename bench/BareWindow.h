// A bare Qt window with the program's controls, at the same places, with the same fonts and
// sizes, built in code: no form description, no platform layer, no icon, no handlers. It is
// the floor for start-up (bare_window) and, given handlers that write straight to termios,
// for the window's own latency.
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <array>

namespace bench {

class BareWindow : public QWidget
{
public:
    BareWindow()
    {
        setWindowTitle(QStringLiteral("RS232 Kommunikation - Mikrocontrollerboard"));
        setFont(Font(11));
        setGeometry(466, 390, 436, 478);

        open = Place<QPushButton>(this, QStringLiteral("COM öffnen"), 40, 24, 153, 57);
        open->setFont(Font(19));
        query =
            Place<QPushButton>(this, QStringLiteral("Tasterzustand abfragen"), 248, 24, 153, 57);
        query->setFont(Font(13));
        Place<QLabel>(this, QStringLiteral("LEDs an Port 0"), 16, 160, 123, 20)
            ->setFont(Font(16, true));
        Place<QLabel>(this, QStringLiteral("Taster an Port 2"), 296, 160, 130, 20)
            ->setFont(Font(16, true));
        Place<QLabel>(this, QStringLiteral("Wert an Port 0 (dez):"), 48, 112, 98, 13);
        value = Place<QLineEdit>(this, QStringLiteral("0"), 160, 112, 121, 21);

        auto* settings = Place<QGroupBox>(this, QStringLiteral("Einstellungen"), 160, 200, 113, 97);
        Place<QLabel>(settings, QStringLiteral("9600 Baud"), 16, 24, 52, 13);
        Place<QLabel>(settings, QStringLiteral("keine Parität"), 16, 40, 59, 13);
        Place<QLabel>(settings, QStringLiteral("8 Datenbits"), 16, 56, 54, 13);
        Place<QLabel>(settings, QStringLiteral("1 Stopbit"), 16, 72, 42, 13);

        for (int line = 0; line < 8; ++line) {
            const int y = 200 + 32 * line;
            port0[line] = Place<QCheckBox>(this, QStringLiteral("P 0.%1").arg(line), 24, y, 97, 17);
            port2[line] =
                Place<QCheckBox>(this, QStringLiteral("P 2.%1").arg(line), 304, y, 97, 17);
        }
    }

    QPushButton* open = nullptr;
    QPushButton* query = nullptr;
    QLineEdit* value = nullptr;
    std::array<QCheckBox*, 8> port0{};
    std::array<QCheckBox*, 8> port2{};

private:
    // The face the program's stored dialog font resolves to on this system.
    static QFont Font(int pixels, bool emphasised = false)
    {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(pixels);
        font.setBold(emphasised);
        font.setUnderline(emphasised);
        return font;
    }

    template <class Control>
    static Control* Place(QWidget* parent, const QString& text, int x, int y, int width, int height)
    {
        auto* control = new Control(text, parent);
        control->setGeometry(x, y, width, height);
        return control;
    }
};

} // namespace bench
