// Sends the analog input A0 on channel 1, ten times a second: "#1F512;".
// In Telorin: a serial port at 115200 baud, and a numeric display with the input "#1".
#include <Telorin.h>

TelorinLink link(Serial);

void setup() {
  Serial.begin(115200);
}

void loop() {
  static unsigned long last = 0;
  if (millis() - last >= 100) {
    last += 100;
    link.send(1, static_cast<long>(analogRead(A0)));
  }
  link.poll();
}
