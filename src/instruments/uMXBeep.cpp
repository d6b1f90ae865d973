#include "uMXBeep.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "uGaugeRules.h"
#include "uInternalError.h"
#include "uMXClass.h"
#include "uTerminal.h"

Q_LOGGING_CATEGORY(lcSound, "telorin.sound", QtInfoMsg)

// ---------------------------------------------------------------------------------------
// Samples

void TToneGenerator::Start(int frequency, int64_t onFrames) {
  m_step = static_cast<double>(frequency) / m_rate;
  if (m_on && onFrames == 0 && m_left < 0) return;  // a new frequency keeps the phase
  m_on = true;
  m_left = onFrames > 0 ? onFrames : -1;
  m_done = 0;
}

void TToneGenerator::Render(float* out, size_t frames) {
  const int64_t fade = std::max(m_rate / 1000, 1);
  for (size_t i = 0; i < frames; ++i) {
    if (!m_on) {
      out[i] = 0;
      continue;
    }
    double gain = 0.3;
    if (m_done < fade) gain *= static_cast<double>(m_done) / fade;
    if (m_left >= 0 && m_left < fade) gain *= static_cast<double>(m_left) / fade;
    out[i] = static_cast<float>(gain * std::sin(2 * std::numbers::pi * m_phase));
    m_phase += m_step;
    m_phase -= std::floor(m_phase);
    ++m_done;
    if (m_left > 0 && --m_left == 0) m_on = false;
  }
}

// ---------------------------------------------------------------------------------------
// The audio device

namespace {

// Hands the generator's samples to the audio sink, which pulls them in the main thread.
class TToneDevice : public QIODevice {
 public:
  TToneDevice(TToneGenerator& gen, QAudioFormat fmt) : m_gen(gen), m_fmt(fmt) {
    open(QIODevice::ReadOnly);
  }
  std::mutex Lock;  // guards the generator
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return (1 << 16) + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxlen) override {
    const int channels = std::max(m_fmt.channelCount(), 1);
    const int bytes = m_fmt.bytesPerSample() * channels;
    if (bytes <= 0) return 0;
    const size_t frames = static_cast<size_t>(maxlen / bytes);
    m_buf.resize(frames);
    {
      std::lock_guard lock(Lock);
      m_gen.Render(m_buf.data(), frames);
    }
    for (size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) {
        char* at = data + static_cast<qint64>(i) * bytes + c * m_fmt.bytesPerSample();
        if (m_fmt.sampleFormat() == QAudioFormat::Float) {
          const float v = m_buf[i];
          std::memcpy(at, &v, sizeof v);
        } else {
          const auto v = static_cast<int16_t>(m_buf[i] * 32767);
          std::memcpy(at, &v, sizeof v);
        }
      }
    return static_cast<qint64>(frames) * bytes;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  TToneGenerator& m_gen;
  QAudioFormat m_fmt;
  std::vector<float> m_buf;
};

class TAudioTonePlayer : public ITonePlayer {
 public:
  TAudioTonePlayer() {
    const QAudioDevice dev = QMediaDevices::defaultAudioOutput();
    if (dev.isNull()) {
      qCWarning(lcSound, "no audio output: the tone generators stay silent");
      return;
    }
    QAudioFormat fmt;
    fmt.setSampleRate(48000);
    fmt.setChannelCount(1);
    fmt.setSampleFormat(QAudioFormat::Int16);
    if (!dev.isFormatSupported(fmt)) fmt = dev.preferredFormat();
    if (fmt.sampleFormat() != QAudioFormat::Int16 && fmt.sampleFormat() != QAudioFormat::Float) {
      qCWarning(lcSound, "the audio output takes no usable sample format: no tone");
      return;
    }
    m_gen = std::make_unique<TToneGenerator>(fmt.sampleRate());
    m_device = std::make_unique<TToneDevice>(*m_gen, fmt);
    m_sink = std::make_unique<QAudioSink>(dev, fmt);
    // A short buffer: a stop is heard within a few tens of milliseconds.
    m_sink->setBufferSize(fmt.bytesForDuration(40000));
    m_ok = true;
  }
  ~TAudioTonePlayer() override {
    if (m_sink) m_sink->stop();
  }
  void Start(int frequency, int onMs) override {
    if (!m_ok) return;
    {
      std::lock_guard lock(m_device->Lock);
      m_gen->Start(frequency, static_cast<int64_t>(onMs) * m_gen->SampleRate() / 1000);
    }
    if (m_sink->state() != QAudio::ActiveState) m_sink->start(m_device.get());
    if (m_sink->error() != QAudio::NoError) {
      qCWarning(lcSound, "the audio output failed (%d): no tone",
                static_cast<int>(m_sink->error()));
      m_ok = false;
    }
  }
  void Stop() override {
    if (!m_ok) return;
    {
      std::lock_guard lock(m_device->Lock);
      m_gen->Stop();
    }
    m_sink->stop();  // drops what is buffered: silent at once
  }
  bool Available() const override { return m_ok; }

 private:
  bool m_ok = false;
  std::unique_ptr<TToneGenerator> m_gen;
  std::unique_ptr<TToneDevice> m_device;
  std::unique_ptr<QAudioSink> m_sink;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Sound manager

TSoundManager& TSoundManager::Instance() {
  static TSoundManager m;
  return m;
}

void TSoundManager::SetPlayer(std::unique_ptr<ITonePlayer> p) {
  m_list.clear();
  m_player = std::move(p);
}

ITonePlayer& TSoundManager::player() {
  if (!m_player) m_player = std::make_unique<TAudioTonePlayer>();
  return *m_player;
}

bool TSoundManager::Available() {
  return player().Available();
}

void TSoundManager::play(const TMXBeep* g) {
  player().Start(g->Frequency, g->BurstMs());
}

void TSoundManager::StartSound(TMXBeep* g) {
  auto it = std::find(m_list.begin(), m_list.end(), g);
  if (it != m_list.end()) {
    // Listed twice, it would keep sounding after its stop: it moves to the end instead.
    TELORIN_INTERNAL_ERROR("TSoundManager.StartSound: Called twice.", m_list.erase(it));
  }
  if (m_list.size() >= MaxSounding)
    m_list.back() = g;
  else
    m_list.push_back(g);
  play(g);
}

void TSoundManager::StopSound(TMXBeep* g) {
  if (m_list.empty()) return;
  if (m_list.back() == g) {
    m_list.pop_back();
    if (m_list.empty())
      player().Stop();
    else
      play(m_list.back());
    return;
  }
  std::erase(m_list, g);
}

// ---------------------------------------------------------------------------------------
// Instrument

namespace {

// The speaker icon, drawn.
class TSpeakerIcon : public QWidget {
 public:
  explicit TSpeakerIcon(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    QPainterPath body;
    body.moveTo(4, 8);
    body.lineTo(8, 8);
    body.lineTo(13, 3);
    body.lineTo(13, 17);
    body.lineTo(8, 12);
    body.lineTo(4, 12);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.drawArc(QRectF(11, 6, 6, 8), -50 * 16, 100 * 16);
    p.drawArc(QRectF(11, 3, 10, 14), -50 * 16, 100 * 16);
  }
};

constexpr int32_t kSilver = 0x00C0C0C0;
constexpr int32_t kWhite = 0x00FFFFFF;

}  // namespace

TMXBeep::TMXBeep(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpression;
  NotifyConnect = true;
  resize(160, 40);
  SetFrameWidth(4);
  FrameShape->setGeometry(rect());
  FrameShape->BrushColor = kSilver;
  FrameColor = kSilver;
  FrameShape->PenColor = kSilver;
  Denom = tr("Tongeber").toStdString();
  SetClass(MXClassOf<TMXBeep>());
  SpeakerImage = new TSpeakerIcon(this);
  SpeakerImage->setGeometry(0, 0, 24, 20);
  NameLabel = NewPlainLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  NameLabel->setGeometry(28, 0, width() - 28 - 3, 20);
  SourceLabel = NewPlainLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  SourceLabel->setGeometry(3, 20, width() - 3 - 3, 20);
  ToneTimer = new QTimer(this);
  ToneTimer->setInterval(500);
  ToneTimer->callOnTimeout(this, [this] { Tick(); });
  UpdateCaption();
  CreateEditComp();
}

TMXBeep::~TMXBeep() {
  // Closing the project or deleting the instrument silences it at once.
  TSoundManager::Instance().StopSound(this);
}

int TMXBeep::BurstMs() const {
  return BeepMode == bmContinuous ? 0 : static_cast<int>(RoundHalfEven(OnTime * 1000));
}

void TMXBeep::SetValue(double x) {
  TMXElement::SetValue(x);
  if (!Terminal || !Terminal->Connected.load()) return;
  const double v = GetValue();
  if (!(v > 0.000001))
    PostToMainThread(this, ToneStop);
  else if (PostToMainThread(this, ToneStart) & ToneStart)
    PostToMainThread(this, ToneAgain);
}

void TMXBeep::setFace(bool sounding) {
  const int32_t c = sounding && ShowOutput ? kWhite : kSilver;
  FrameShape->BrushColor = c;
  FrameShape->PenColor = c;
  FrameShape->update();
}

void TMXBeep::startTone() {
  TSoundManager& m = TSoundManager::Instance();
  if (!m.Available()) setToolTip(tr("Keine Tonausgabe: kein Audiogerät gefunden"));
  m.StartSound(this);
  ToneState = 1;
  if (ShowOutput) setFace(true);
}

void TMXBeep::silence() {
  ToneTimer->stop();
  setFace(false);
  TSoundManager::Instance().StopSound(this);
  ToneState = 0;
}

void TMXBeep::PostedEvent(int bits) {
  if (bits & ToneStop) silence();
  // A start merged with a stop counts when the value that came last is above zero.
  if (!(bits & ToneStart) || ((bits & ToneStop) && !(GetValue() > 0.000001))) return;
  switch (BeepMode) {
    case bmContinuous:
      if (ToneState == 0) startTone();
      break;
    case bmPulsed:
      if (ToneState == 0) {
        startTone();
        ToneTimer->start();
      }
      break;
    default:
      // Sounding or pausing: one more tone follows; so do further values that came before
      // the main thread got to the first.
      if (ToneState != 0 || (bits & ToneAgain)) m_toneAgain = true;
      if (ToneState != 0) return;
      startTone();
      ToneTimer->start();
      break;
  }
}

void TMXBeep::Tick() {
  if (ToneState == 1) {
    setFace(false);
    TSoundManager::Instance().StopSound(this);
    ToneState = 2;
  } else if (BeepMode == bmPulsed || std::exchange(m_toneAgain, false)) {
    startTone();
  } else {
    ToneTimer->stop();
    ToneState = 0;
  }
}

void TMXBeep::ConnectNotify() {
  ToneState = 0;
  m_toneAgain = false;
}

void TMXBeep::DisconnectNotify() {
  silence();
}

void TMXBeep::UpdateCaption() {
  NameLabel->setText(QString::fromStdString(ShowDenom ? Denom : "=" + Source));
  SourceLabel->setText(QString::fromStdString("=" + Source));
}

void TMXBeep::PanelResize() {
  if (!SourceLabel) return;
  NameLabel->resize(std::max(width() - NameLabel->x() - 3, 0), 20);
  SourceLabel->resize(std::max(width() - SourceLabel->x() - 3, 0), 20);
}

void TMXBeep::SetShowDenom(bool v) {
  if (v == ShowDenom) return;
  ShowDenom = v;
  SourceLabel->setVisible(v);
  SetSizeH(v ? 40 : 20);
  UpdateCaption();
  RefreshShownListing(this);
  RefreshEditComp();
}

void TMXBeep::SetBeepMode(int32_t m) {
  m = std::clamp(m, 0, 2);
  if (m == BeepMode) return;
  // A tone of the old mode ends here; the next value starts the new one.
  if (ToneState != 0) silence();
  m_toneAgain = false;
  BeepMode = m;
  RefreshShownListing(this);
}

void TMXBeep::SetOnTime(double v) {
  if (std::isnan(v)) return;
  v = std::clamp(v, 0.1, 10000.0);
  if (std::abs(v - OnTime) < 0.000001) return;
  OnTime = v;
  ToneTimer->setInterval(static_cast<int>(RoundHalfEven(OnTime * 1000)));
}

void TMXBeep::SetFrequency(int32_t v) {
  Frequency = std::clamp(v, 120, 15000);
}

void TMXBeep::Describe(TMXDescriber<TMXBeep>& d) {
  using T = TMXBeep;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess mode =
      d.Enum("mode", {"continuous", "pulsed", "impuls"}, &T::BeepMode, &T::SetBeepMode);
  const TRowAccess onTime = d.Real("onTime", &T::OnTime, &T::SetOnTime);
  const TRowAccess frequency = d.Integer("frequency", &T::Frequency, &T::SetFrequency);
  const TRowAccess hide = d.Bool(
      "hideInRun", [](const T& e) { return e.HiddenInRun; },
      [](T& e, bool v) { e.HiddenInRun = v; });
  const TRowAccess showOutput = d.Bool(
      "showAnim", [](const T& e) { return e.ShowOutput; }, [](T& e, bool v) { e.ShowOutput = v; });

  d.Row(TRowKind::TitelActive, tr("Signalton"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen")).RefreshPage = true;
  d.Row(TRowKind::Eingang, tr("Eingang"), {source});
  d.Line();
  d.BoundsRows(position, size).Enabled = [](const TListingTarget&, int) {
    return 1;
  };  // the height follows "zeigen"
  d.Line();
  TListingRow& modeRow = d.Row(TRowKind::Auswahlbox, tr("Modus"), {mode});
  modeRow.Items = {tr("Dauerton").toStdString(), tr("Intervallton").toStdString(),
                   tr("Einzelimpuls").toStdString()};
  modeRow.RefreshPage = true;
  d.Line();
  d.Row(TRowKind::RealFeld, tr("Signaldauer (Sek)"), {onTime}).Visible =
      [](const TListingTarget& e) { return static_cast<const T&>(e).BeepMode != bmContinuous; };
  d.Row(TRowKind::IntFeld, tr("Tonfrequenz (Hz)"), {frequency});
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Beim Ausführen"), {hide}, tr("ausblenden"));
  d.Row(TRowKind::AuswahlFeld, tr("Tonausgabe"), {showOutput}, tr("zeigen"));
  d.Line();
  d.Description(240, tr("Tongeber für Signaltöne mit einstellbarer Frequenz. Im Modus Dauerton "
                        "wird die Tonausgabe bei einem Eingangswert größer 0 gestartet und bei "
                        "einem Wert kleiner gleich 0 beendet. In gleicher Weise verhält es sich "
                        "im Modus Intervallton allerdings mit intermittierendem Ton. Im Modus "
                        "Einzelimpuls wird bei jedem eingehenden Wert größer Null ein Tonimpuls "
                        "mit angegebener Länge ausgegeben. Gehen weitere Werte während einer "
                        "Tonausgabe ein, so werden diese, bis auf einen, verworfen."));
  d.Line();
}

MX_CLASS_UNIT(uMXBeep, TMXBeep,
              {.ClassName = "TMXBeep",
               .PageTitle = "Signalton",
               .Marker = "MXBEEP",
               .MenuButton = "Optisch/Akustisch",
               .MenuItem = "MenuItem_MXBeep",
               .MenuCaption = "Tongeber",
               .Order = 16,
               .MenuPos = 4})
