#pragma once

#include <string>

// A project of one sheet holding one of each sending instrument and a display, with one UDP
// port on 127.0.0.1 that sends to `devicePort` (and listens on `panelPort`, 0: any).
//   numeric output "Sollwert" on #10, string send "Meldung" on #30, button "Start" on #11,
//   switch bar "Wahl" on #13 (XOR), in/out "Echo" #1*2 -> #7, in/out "Text" #3 -> #8,
//   clocked output "Puls" 5 -> #2 every 0.1 s, numeric display "Anzeige" of #1*2.
std::string SendersProjectText(int panelPort, int devicePort);
