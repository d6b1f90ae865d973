// Speaks the channels of Telorin's demo device, so that the demo project examples/demo.telo
// works with its port set to this board's serial line (115200 baud):
//   #1 sine -50..50 (period 5 s)   #2 ramp 0..100       #3 counter      #4 status text
//   #5 square wave 0/1 (1 s each)  #6 temperature 20..25  #0 a console line every 5 s
// and answers: a number on channel 10..19 comes back on 20..29, a text on 30 on 31.
#include <Telorin.h>

TelorinLink link(Serial);

const unsigned long UpdateMs = 50;
const char* const StatusTexts[] = {"Bereit", "Messung läuft", "Kalibrierung", "Messung läuft"};

unsigned long updates = 0;
long lastCycle = -1;
double temperature = 22.5;

void echoNumber(int channel, double value) {
  link.send(channel + 10, value);
}

void echoText(int, const char* text) {
  link.sendText(31, text);
}

// Two decimals, as the demo device shows them (Arduino's round() gives a long).
double twoDecimals(double v) {
  return floor(v * 100 + 0.5) / 100;
}

void update(unsigned long ms) {
  const double t = ms / 1000.0;
  link.send(1, twoDecimals(50 * sin(2 * PI * t / 5)));
  link.send(2, static_cast<long>(ms / UpdateMs % 101));
  link.send(3, updates);
  const long cycle = static_cast<long>(ms / 5000);
  link.sendText(4, StatusTexts[cycle % 4]);
  link.send(5, static_cast<long>(ms / 1000 % 2));
  temperature += 0.05 * sin(t * 0.7) + 0.02 * sin(t * 2.3);
  temperature = constrain(temperature, 20.0, 25.0);
  link.send(6, twoDecimals(temperature));
  if (cycle != lastCycle) {
    lastCycle = cycle;
    // "\\n" is the two characters the panel's console turns into a line break.
    char line[64];
    snprintf(line, sizeof line, "Demo-Gerät: Zyklus %ld, Zähler %lu\\n", cycle, updates);
    link.console(line);
  }
  ++updates;
}

void setup() {
  Serial.begin(115200);
  for (int ch = 10; ch <= 19; ++ch) link.onNumber(ch, echoNumber);
  link.onText(30, echoText);
}

void loop() {
  static unsigned long next = 0;
  const unsigned long now = millis();
  if (static_cast<long>(now - next) >= 0) {
    update(now);
    next += UpdateMs;
    if (static_cast<long>(now - next) > 0) next = now + UpdateMs;  // no burst after a stall
  }
  link.poll();
}
