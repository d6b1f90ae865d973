/*
 * Plays a parsed capture through command framers and hands the resulting commands to the terminal.
 * Connect loads or reuses the data and resets the playback state, StartThread starts the worker,
 * and Execute feeds one record after another until the end or a stop. The worker uses Data and
 * Framers without a lock, so they may be replaced only while it is not running; Disconnect joins
 * it.
 */
#include "uReplayPort.h"

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <sstream>

#include "uCapture.h"
#include "uPortTrace.h"

TReplayPort::TReplayPort() {
  CreatePortBox();
}

TReplayPort::~TReplayPort() {
  // The worker uses this object's members and must be joined before they go; destroying a
  // std::thread that is still joinable would also end the program.
  TReplayPort::Disconnect();
}

bool TReplayPort::Load() {
  FromText = false;
  std::ifstream in(FileName, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    Data.reset();
    Error =
        QCoreApplication::translate("uCapture", "Die Aufzeichnung \"%1\" kann nicht gelesen werden")
            .arg(QString::fromStdString(FileName))
            .toStdString();
    return false;
  }
  const bool ok = LoadText(text.str());
  // LoadText has set the flag to true; it goes back to false, even after a fault, so that the next
  // Connect reads the file again.
  FromText = false;
  return ok;
}

bool TReplayPort::LoadText(std::string_view text) {
  // Parsing fills a fresh object that becomes Data only on success, so a half-parsed capture is
  // never played.
  auto data = std::make_shared<TCaptureData>();
  TCaptureError fault;
  FromText = true;
  if (!ParseCapture(text, *data, fault)) {
    Data.reset();
    Error = CaptureErrorText(fault);
    return false;
  }
  Data = std::move(data);
  Error.clear();
  return true;
}

void TReplayPort::Connect() {
  if (Connected) return;
  const bool ok = FromText ? Data != nullptr : Load();
  if (ok) {
    // One framer for each captured port, indexed by the record's Port, so that an unfinished
    // command of one port does not mix with bytes of another.
    Framers.assign(Data->Ports.size(), TCommandFramer());
    for (TCommandFramer& f : Framers) f.Reset();
    Fed = 0;
    Done = false;
    StopRequested = false;
  }
  qCDebug(lcPorts) << "Replay:" << (ok ? "geladen" : Error.c_str());
  Connected = ok;
  TMXPort::Connect();
}

void TReplayPort::Disconnect() {
  {
    std::lock_guard l(WakeLock);
    StopRequested = true;
  }
  Wake.notify_all();
  if (Worker.joinable()) Worker.join();
  Connected = false;
}

void TReplayPort::StartThread() {
  // A worker that has finished stays joinable until Disconnect joins it, so a second call does not
  // start the capture over.
  if (Connected && !Worker.joinable()) Worker = std::thread([this] { Execute(); });
}

std::string TReplayPort::Description() const {
  return QCoreApplication::translate("uCapture", "Wiedergabe").toStdString() + " " + FileName;
}

void TReplayPort::Execute() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (const TCaptureRecord& r : Data->Records) {
    if (Speed == TReplaySpeed::Recorded) {
      std::unique_lock l(WakeLock);
      // Due times count from the start, not from the previous record, so delays do not add up:
      // records at 100 and 250 ms are due at start + 100 and start + 250, even if feeding the
      // first took 30 ms. A true result from the wait means stop.
      const auto due = start + std::chrono::milliseconds(r.TimeMs);
      if (Wake.wait_until(l, due, [this] { return StopRequested.load(); })) return;
    } else if (StopRequested.load(std::memory_order_acquire)) {
      return;
    }
    Feed(r);
    Fed.fetch_add(1, std::memory_order_release);
  }
  // Reached only after the last record; a stop returns earlier and leaves Done false.
  Done.store(true, std::memory_order_release);
}

void TReplayPort::Feed(const TCaptureRecord& r) {
  const std::string_view bytes = Data->BytesOf(r);
  TCommandFramer& framer = Framers[r.Port];
  const bool stream = Data->Ports[r.Port].Kind == TCapturePortKind::Serial;
  auto deliver = [this](std::string_view c, bool d) { Deliver(c, d); };
  switch (r.Dir) {
    case TCaptureDir::Rx:
      if (TerminalPort && Terminal)
        for (char c : bytes) Terminal->TermFeed.RxChars.Put(c);
      if (stream) {
        framer.FeedStream(bytes.data(), bytes.size(), deliver);
      } else {
        framer.FeedPacket(bytes.data(), bytes.size(), deliver);
        if (TerminalPort && Terminal) Terminal->TermFeed.RxChars.Put('|');
      }
      break;
    case TCaptureDir::EndOfStream:
      if (stream) framer.EndStream(deliver);
      break;
    case TCaptureDir::Tx:
      break;  // the device heard it; the panel has nothing to do with it
  }
}

void TReplayPort::Deliver(std::string_view command, bool dispatch) {
  bool forwarded = false;
  if (Terminal) Terminal->ParseCommand(command, this, dispatch, forwarded);
  if (TerminalPort && Terminal) {
    std::string logged;
    logged.reserve(command.size() + 2);
    logged.append(1, '\'').append(command).append(1, '\'');
    Terminal->TermFeed.RxCommands.Put(logged, forwarded);
  }
}

TReplayPort* AddReplayPort(const std::string& fileName, TReplaySpeed speed) {
  auto* p = new TReplayPort;
  p->FileName = fileName;
  p->Speed = speed;
  return p;
}
