// Built only: the library on a SoftwareSerial line (pins 10 and 11) instead of the UART.
#include <SoftwareSerial.h>
#include <Telorin.h>

SoftwareSerial line(10, 11);
TelorinLink link(line);

void setup() {
  line.begin(9600);
  link.onNumber(10, [](int, double v) { link.send(20, v); });
}

void loop() {
  link.send(1, static_cast<long>(analogRead(A0)));
  link.poll();
  delay(100);
}
