/*
 * board.c - the board's firmware: a classic 8051 at 11.0592 MHz whose port 0 drives the eight
 * LEDs and whose port 2 reads the eight push buttons, answering the program over the UART at
 * 9600 baud, 8N1.
 *
 *   AA 55 v   light the LEDs whose bits are 1 in v, darken the others; no reply
 *   AA 58     reply with one byte, a 1 for each push button held down
 *
 * The board never speaks unasked, and it reads frames so that it stays in step whatever the
 * line brings: see main().
 *
 * The wiring's polarity, chosen when building (both 0 by default, the usual wiring):
 *   LEDS_ACTIVE_HIGH      0: each LED from +5 V through its resistor into the pin, lit by a
 *                            low pin (port 0 is open-drain: it can only sink)
 *                         1: lit by a high pin (a pull-up on the pin, or a driver)
 *   BUTTONS_ACTIVE_HIGH   0: each button from the pin to ground against the port's pull-up,
 *                            a low pin while pressed
 *                         1: a high pin while pressed (a pull-down that outweighs the port's
 *                            pull-up, or a driver)
 */

/* The few special function registers used, declared here so the file stands on its own. */
__sfr __at(0x80) P0;
__sfr __at(0x87) PCON;
__sfr __at(0x89) TMOD;
__sfr __at(0x8D) TH1;
__sfr __at(0x8B) TL1;
__sfr __at(0xA0) P2;
__sfr __at(0x98) SCON;
__sfr __at(0x99) SBUF;
__sbit __at(0x8E) TR1;
__sbit __at(0x98) RI;
__sbit __at(0x99) TI;

#ifndef LEDS_ACTIVE_HIGH
#define LEDS_ACTIVE_HIGH 0
#endif
#ifndef BUTTONS_ACTIVE_HIGH
#define BUTTONS_ACTIVE_HIGH 0
#endif

/* The protocol's bits (1 = LED lit, 1 = button pressed) to and from the pins' levels. */
#if LEDS_ACTIVE_HIGH
#define LED_PINS(lit) (lit)
#else
#define LED_PINS(lit) ((unsigned char)~(lit))
#endif
#if BUTTONS_ACTIVE_HIGH
#define BUTTONS_PRESSED(pins) (pins)
#else
#define BUTTONS_PRESSED(pins) ((unsigned char)~(pins))
#endif

#define FRAME_START 0xAA
#define SET_PORT0 0x55
#define READ_PORT2 0x58

/* 11.0592 MHz / 12 / 32 / (256 - 0xFD) = 9600 baud, exactly, with SMOD = 0. */
#define TIMER1_RELOAD_9600 0xFD

static void start_line(void)
{
    PCON = 0x00; /* SMOD = 0: no baud doubling */
    TMOD = 0x20; /* timer 1 in mode 2, 8-bit auto-reload, the UART's baud clock */
    TH1 = TIMER1_RELOAD_9600;
    TL1 = TIMER1_RELOAD_9600;
    SCON = 0x50; /* mode 1 (8 data bits, one stop bit), receiver on */
    TR1 = 1;
}

static unsigned char receive(void)
{
    while (!RI)
        ;
    RI = 0;
    return SBUF;
}

static void send(unsigned char byte)
{
    SBUF = byte;
    while (!TI)
        ;
    TI = 0;
}

void main(void)
{
    /* Where the reader is in a frame. A frame never waits for more than its three bytes, and
     * an AA where a command belongs starts the frame over, so the reader cannot stall or fall
     * out of step:
     *   IDLE      outside a frame; anything but AA is noise and dropped
     *   STARTED   after AA: 55 or 58 is the command, AA means the first was alone and this one
     *             starts the frame, anything else drops the frame without a reply
     *   VALUE     after AA 55: this byte is the value, whatever it is, AA included */
    enum
    {
        IDLE,
        STARTED,
        VALUE
    } state = IDLE;

    P0 = LED_PINS(0x00); /* all LEDs dark until the program lights them */
    /* A port-2 line reads its pin only while its latch is high. The reset leaves it so, but a
     * bootloader or a jump to 0 need not. */
    P2 = 0xFF;
    start_line();

    for (;;) {
        const unsigned char byte = receive();
        switch (state) {
        case IDLE:
            if (byte == FRAME_START)
                state = STARTED;
            break;
        case STARTED:
            if (byte == SET_PORT0)
                state = VALUE;
            else if (byte == READ_PORT2) {
                send(BUTTONS_PRESSED(P2));
                state = IDLE;
            } else if (byte != FRAME_START)
                state = IDLE;
            break;
        case VALUE:
            P0 = LED_PINS(byte);
            state = IDLE;
            break;
        }
    }
}
