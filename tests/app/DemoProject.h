#pragma once

#include <string>

// Builds the demo project on the current (freshly reset) project: a UDP port to the demo
// device and numeric displays and remote labels on its channels on two sheets, one of each
// gauge on a third and a sheet of charts with a recorder. The instrument layer must be
// installed. `localPort`/`devicePort`: the
// panel's and the device's UDP ports.
void BuildDemoProject(int localPort = 4000, int devicePort = 4001);

// The lamp pictures of the demo's picture instrument, beside the project file.
inline constexpr const char* DemoPictureOff = "demo_lampe_aus.png";
inline constexpr const char* DemoPictureOn = "demo_lampe_an.png";
// Draws them into `folder`; false when they cannot be written.
bool WriteDemoPictures(const std::string& folder);
