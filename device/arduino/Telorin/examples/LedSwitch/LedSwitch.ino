// Switches the board's LED from channel 10 ("#10F1;" on, "#10F0;" off) and reports the LED's
// state back on channel 20.
// In Telorin: a serial port at 115200 baud, a switch or button with the output "#10" and an
// LED with the input "#20".
#include <Telorin.h>

TelorinLink link(Serial);

void setup() {
  pinMode(LED_BUILTIN, OUTPUT);
  Serial.begin(115200);
  link.onNumber(10, [](int, double v) {
    const bool on = v != 0;
    digitalWrite(LED_BUILTIN, on ? HIGH : LOW);
    link.send(20, on ? 1 : 0);
  });
}

void loop() {
  link.poll();
}
