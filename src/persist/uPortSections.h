#pragma once

// The project-file sections of the three port kinds, MXCOMPORT, MXUDPPORT and MXURLPORT.
// Each section read from a file adds a port with default settings, which its keys then
// change. Start-up calls this once, after the sheet and project sections. Main thread.
void RegisterSections();
