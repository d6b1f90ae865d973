#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "uMXControls.h"

class TMXBeep;

// A sine tone as samples: continuous, or a burst of a set length. Pure: no audio device.
// Starts and ends fade over 1 ms inside the tone, so nothing clicks; a new frequency keeps
// the phase. Not thread-safe by itself (the audio device guards it).
class TToneGenerator {
 public:
  explicit TToneGenerator(int sampleRate = 48000) : m_rate(sampleRate) {}
  // onFrames 0: until Stop.
  void Start(int frequency, int64_t onFrames = 0);
  void Stop() { m_on = false; }
  bool Sounding() const { return m_on; }
  int SampleRate() const { return m_rate; }
  // The next `frames` mono samples in -1..1; silence when not sounding.
  void Render(float* out, size_t frames);

 private:
  int m_rate;
  bool m_on = false;
  double m_phase = 0;  // 0..1
  double m_step = 0;   // phase advance per frame
  int64_t m_left = 0;  // frames of the burst still to play; -1: continuous
  int64_t m_done = 0;  // frames played since the start
};

// The machine's tone output. The program uses the audio device; tests install a fake.
class ITonePlayer {
 public:
  virtual ~ITonePlayer() = default;
  // A tone of `frequency` Hz until the next Start or Stop; onMs > 0 ends it by itself.
  virtual void Start(int frequency, int onMs) = 0;
  virtual void Stop() = 0;
  // False when there is no audio output: the tone generators stay silent.
  virtual bool Available() const = 0;
};

// The single tone output shared by all tone generators: the last one started is heard.
// Main thread only.
class TSoundManager {
 public:
  static constexpr size_t MaxSounding = 20;

  static TSoundManager& Instance();
  // Replaces the tone output (tests); null: the audio device, made on first use.
  void SetPlayer(std::unique_ptr<ITonePlayer> p);
  bool Available();

  void StartSound(TMXBeep* g);
  void StopSound(TMXBeep* g);
  const std::vector<TMXBeep*>& Sounding() const { return m_list; }

 private:
  ITonePlayer& player();
  void play(const TMXBeep* g);
  std::unique_ptr<ITonePlayer> m_player;
  std::vector<TMXBeep*> m_list;
};

// Sounds a tone while, or whenever, its input yields a value above zero.
//
// Threads: SetValue runs in receive threads; it only asks the main thread to start or stop
// the tone (PostToMainThread). The tone, the timer, ToneState and the face belong to the main
// thread.
class TMXBeep : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXBeep)

 public:
  enum TMode { bmContinuous = 0, bmPulsed = 1, bmImpulse = 2 };

  QWidget* SpeakerImage = nullptr;
  QLabel* NameLabel = nullptr;
  QLabel* SourceLabel = nullptr;
  bool ShowDenom = true;
  int BeepMode = bmContinuous;
  double OnTime = 0.5;     // seconds, 0.1..10000: tone and pause length
  int Frequency = 500;     // Hz, 120..15000
  bool ShowOutput = true;  // the face turns white while the tone sounds
  QTimer* ToneTimer = nullptr;
  int ToneState = 0;  // 0 silent, 1 sounding, 2 pause after a tone

  explicit TMXBeep(TSheet* sheet = nullptr);
  ~TMXBeep() override;

  void SetValue(double x) override;
  void PostedEvent(int bits) override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;
  void ConnectNotify() override;
  void DisconnectNotify() override;

  void Tick();  // one step of ToneTimer (also called by tests)
  // The burst the output plays by itself per start: the on-time outside the continuous mode.
  int BurstMs() const;

  void SetShowDenom(bool v);
  void SetBeepMode(int32_t m);
  void SetOnTime(double v);
  void SetFrequency(int32_t v);

  static void Describe(TMXDescriber<TMXBeep>& d);

 private:
  // What SetValue asks the main thread for.
  enum : int {
    ToneStop = 1,   // a value at or below zero
    ToneStart = 2,  // a value above zero
    ToneAgain = 4,  // more than one such value before the main thread got to the first
  };
  void setFace(bool sounding);
  void startTone();
  void silence();
  bool m_toneAgain = false;  // impulse mode: one more tone after the pause
};
