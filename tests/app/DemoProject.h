#pragma once

#include <string>

// Builds the demo project on the current (freshly reset) project: a UDP port to the demo
// device and numeric displays and remote labels on its channels, on two sheets, and a sheet of
// charts with a recorder. The instrument layer must be installed. `localPort`/`devicePort`: the
// panel's and the device's UDP ports.
void BuildDemoProject(int localPort = 4000, int devicePort = 4001);
