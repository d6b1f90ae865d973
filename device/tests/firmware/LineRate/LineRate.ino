// Test firmware for the line's figures. "#11F1;" starts a flood of "#12F<n>;" (n counts up from
// 10000: ten bytes a command) as fast as the UART takes them, "#11F0;" stops it; every number
// on channel 13 comes back on channel 23.
#include <Telorin.h>

TelorinLink link(Serial);

bool flooding = false;
long next = 10000;

void setup() {
  Serial.begin(115200);
  link.onNumber(11, [](int, double v) {
    flooding = v != 0;
    next = 10000;
  });
  link.onNumber(13, [](int, double v) { link.send(23, static_cast<long>(v)); });
}

void loop() {
  // Only when the command fits: a blocked write would stop the reading too.
  if (flooding && Serial.availableForWrite() >= 10) link.send(12, next++);
  link.poll();
}
