#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "uCaptureFile.h"
#include "uCommandFramer.h"
#include "uMXPorts.h"

enum class TReplaySpeed { Recorded, Max };

// A port that plays a capture file back instead of talking to a device. The received bytes of
// every captured port go through the framing that port had (stream for a serial line, packet
// for UDP and URL, each port with its own framer) into ParseCommand with this port as filter,
// and into the terminal view when this is the terminal port. Captured sent commands are not
// played; what the panel sends now goes nowhere, though SendAll still shows it in the
// terminal view. At the end of the file the port stays connected and quiet.
//
// Threads: the fields, Load, Connect, Disconnect and StartThread in the main thread while the
// port is not connected; the playback in its own thread.
class TReplayPort : public TMXPort {
 public:
  std::string FileName;
  TReplaySpeed Speed = TReplaySpeed::Recorded;

  TReplayPort();
  ~TReplayPort() override;

  // Reads and checks the whole file. On a fault nothing is kept and ErrorText says why, with
  // the line ("Zeile 12: ..."). Connect loads the file again each time.
  bool Load();
  // The same from a text already in memory; Connect then plays that (FileName stays unused).
  bool LoadText(std::string_view text);

  void Connect() override;  // connected exactly when the capture is sound
  // Ends the playback at once, also in the middle of a wait for the recorded pace.
  void Disconnect() override;
  void StartThread() override;
  void Send(std::string_view /*text*/) override {}
  std::string Description() const override;

  const std::string& ErrorText() const { return Error; }
  // Any thread: records fed so far; Finished once every record was fed.
  size_t FedRecords() const { return Fed.load(std::memory_order_acquire); }
  bool Finished() const { return Done.load(std::memory_order_acquire); }

 private:
  void Execute();
  void Feed(const TCaptureRecord& record);
  void Deliver(std::string_view command, bool dispatch);

  std::shared_ptr<const TCaptureData> Data;
  bool FromText = false;
  std::string Error;
  std::vector<TCommandFramer> Framers;  // one per captured port; playback thread only

  std::thread Worker;
  std::mutex WakeLock;
  std::condition_variable Wake;
  std::atomic<bool> StopRequested{false};  // set under WakeLock, so a waiting playback wakes
  std::atomic<size_t> Fed{0};
  std::atomic<bool> Done{false};
};

// A replay port for `fileName`, appended to the port list (which owns it). Not stored in the
// project file.
TReplayPort* AddReplayPort(const std::string& fileName, TReplaySpeed speed);
