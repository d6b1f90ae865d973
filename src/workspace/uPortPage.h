#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QFrame>
#include <QPixmap>

#include <memory>
#include <vector>

#include "uMXPorts.h"
#include "uPortClass.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

// The bases of what each kind of port shows on the interface sheet: its box in the list and
// its settings page. A kind's own unit derives both; the sheet knows only these bases.

// A 44 x 12 kind picture: a plug with the kind's short name on it.
QPixmap DrawPortKindPicture(const QString& text, const QColor& fill);

// One port in the list of the interface sheet: kind picture, title, a summary of the settings,
// the filter range, a status strip at the right edge and, below, why the port failed or its
// link health while it runs. The port owns its box (TMXPort::PortBox); freeing the port frees
// the box. The list that shows the box hears of it through the signals. Main thread only.
class TPortBox : public QFrame, public IPortBox {
  Q_OBJECT

 public:
  static constexpr int BoxHeight = 55;  // without a status text
  static const QColor BoxColor;
  static const QColor MarkedColor;
  static const QColor GreenMark;
  static const QColor RedMark;

  const TPortKind Kind;
  QLabel* TitleLabel;
  QLabel* InfoLabel;
  QLabel* FilterLabel;
  TMXPort* Port;
  QWidget* StatusMark;
  QLabel* KindImage;
  // Beyond the summary: the reason of a failure, or the counters while the port runs.
  QLabel* HealthLabel;

  // `host` is the list's widget; the box takes its width.
  TPortBox(QWidget* host, TMXPort* port, const QPixmap& picture);

  // The summary and the filter range from the port.
  virtual void Refresh();
  // The title in the current language.
  virtual void LangUpdate();

  // The strip and the text below from the port's state, error and counters. Called on each
  // slow tick while connected and whenever the port shows a mark.
  void UpdateStatus();
  TPortMark Mark() const { return m_mark; }

  // IPortBox.
  void ShowMark(TPortMark mark) override;
  void SetBoxEnabled(bool enabled) override;
  void SettingsChanged() override {
    Refresh();
    Q_EMIT Changed();
  }

  // The link health as the box shows it (also for tests).
  static QString HealthText(const TLinkStats& s);

 Q_SIGNALS:
  void Pressed();            // on the box or any of its texts
  void DeletePressed();      // the Delete key while the box has the focus
  void MovePressed(int by);  // Ctrl+Up (-1) or Ctrl+Down (+1) while the box has the focus
  void Changed();            // the port's settings changed from outside its page
  void HeightChanged();      // a status text came or went

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // The summary; a long one is shortened in the middle and shown whole in the tooltip.
  void setInfo(const QString& text);

 private:
  void setHealth(const QString& text, const QColor& colour);
  // Fits the summary and the status text to the box's width; the box grows or shrinks to
  // the status text's lines.
  void layoutTexts();
  TPortMark m_mark = TPortMark::Hidden;
  QString m_info;
};

// The settings of one kind of port: one page of the interface sheet's notebook, laid out from
// the rows its kind describes (uPortClass.h). It shows the port whose box the sheet selected
// and writes every change straight into that port, one step of the edit history per change.
// The settings panel leaves room from FilterTop down for the sheet's channel filter block; a
// second panel beside it holds the rows marked Side, or a kind's own lists. Both panels share
// the page's width, and the fields take what their captions leave. Main thread only.
class TPortPage {
 public:
  static const QColor PanelColor;
  static constexpr int FilterTop = 232;  // where the filter block lies in the settings panel
  static constexpr int PanelHeight = 344;
  static constexpr int SideHeight = 312;

  // Builds the page's widgets on `page`, a page of the notebook, from `desc`.
  TPortPage(QWidget* page, const TPortPageDesc& desc);
  virtual ~TPortPage() = default;
  TPortPage(const TPortPage&) = delete;
  TPortPage& operator=(const TPortPage&) = delete;

  QWidget* Page;
  QWidget* SettingsPanel;  // at (8, 0): title, enable check box, the kind's fields
  QLabel* Title;
  QCheckBox* Enabled;
  QWidget* SidePanel = nullptr;  // beside it, when the kind has a second panel
  QLabel* SideCaption = nullptr;

  // Fills the page from the box's port; from now on the page writes into that port.
  void Show(TPortBox* box);
  // The page writes nowhere any more (the selection was cleared, or the box is gone).
  void Release() { m_box = nullptr; }
  TPortBox* Shown() const { return m_box; }

  // Every control of the settings panel but the enable check box, on or off; a control that
  // is always off (the broadcast range) stays off.
  void SetPanelEnabled(bool enabled);
  // The captions in the current language; the kind's own texts after them.
  virtual void LangUpdate();
  // The lists of what this computer offers (serial ports, own addresses), where the kind
  // has one.
  virtual void UpdateAdresses() {}

  // Every row's field into the port, as one step (what an edit-done of each field does); a
  // password only when `passwordEdited`.
  void CommitAll(bool passwordEdited = false);

  // The field of the `nth` row captioned `caption` (its source text), or null.
  QWidget* Field(const char* caption, int nth = 0) const;
  template <class W>
  W* FieldOf(const char* caption, int nth = 0) const {
    return qobject_cast<W*>(Field(caption, nth));
  }

 protected:
  // The kind's fields from the port: every row, then what the kind adds.
  virtual void ShowPort(const TMXPort& port);
  // After a row's value went into the port, inside its step (a password note).
  virtual void RowWritten(const TPortRow& row) { (void)row; }
  // Whether an edit may be written: a port is shown, the page is not being filled, and no
  // connection is open.
  bool Writable() const;
  // After a write: the box shows the new settings, its mark goes.
  void AfterWrite();

  // A widget of the kind's own below the settings rows (a note), or in the second panel
  // below its rows; `stretch` lets it take the room that is left.
  void AddBelowRows(QWidget* w);
  void AddToSide(QWidget* w, int stretch = 0);
  // Beside the settings: a list of what this machine offers, and the button that looks again.
  void AddInfoList(QListWidget*& list, QPushButton*& refresh);
  // A label re-captioned by LangUpdate from its source text (context "TInterfaceSheet").
  QLabel* Caption(QWidget* parent, const char* source);

  TPortBox* m_box = nullptr;
  bool m_filling = false;  // being filled from the port: no writes back

 private:
  struct TRowView {
    const TPortRow* Row = nullptr;
    QLabel* Label = nullptr;
    QWidget* Field = nullptr;
  };
  void buildRow(const TPortRow& row, class QGridLayout* grid, int line);
  void showRow(const TRowView& v, const TMXPort& port);
  // The row's field into the port; a password only when typed in.
  void writeRow(const TRowView& v, bool passwordEdited);
  void commitRow(size_t i);
  void layoutPanels();

  const TPortPageDesc& m_desc;
  std::vector<TRowView> m_rows;
  class QVBoxLayout* m_settingsBox = nullptr;
  class QVBoxLayout* m_sideBox = nullptr;
  std::vector<std::pair<QLabel*, const char*>> m_captions;
  friend class TPortPageResize;
};

// Widgets helpers the kinds' pages share.
namespace portpage {
// The interface sheet's own texts, in its translation context.
QString Text(const char* source);
void SetColor(QWidget* w, const QColor& c);
void SetTextColor(QWidget* w, const QColor& c);
QLabel* NewLabel(QWidget* parent, const QString& text, int x, int y, int w, int h = 20);
void MakeBold(QLabel* l);
void MakeItalic(QLabel* l);
QWidget* GreyLine(QWidget* parent, int x, int y, int w);
// A number for baud rate and timeout: a negative value counts as positive.
bool ReadPositive(const QString& text, int& value);
}  // namespace portpage

// One kind of port as the interface sheet shows it. Each kind's unit defines one; the list of
// kinds (uPortKinds) names them all.
struct TPortKindView {
  TPortKind Kind = TPortKind::Other;
  const char* PictureName = nullptr;  // its 44 x 12 picture, "44x12_COM"
  QPixmap (*Picture)() = nullptr;
  // The ribbon button that adds a port of this kind: caption (translated in the context
  // "TInterfaceView"), icon name and width.
  const char* AddCaption = nullptr;
  const char* AddIcon = nullptr;
  int AddWidth = 0;
  TMXPort* (*Add)() = nullptr;  // a new port with default settings, at the end of the list
  // The box of `port`, a port of this kind, in the list `host`.
  TPortBox* (*NewBox)(QWidget* host, TMXPort& port) = nullptr;
  // The settings page, built on the notebook page `page`.
  std::unique_ptr<TPortPage> (*NewPage)(QWidget* page) = nullptr;
};

// The page unit's registration: PORT_VIEW_UNIT(uUDPPort, view) makes the kind `view` (a
// TPortKindView) the one the list of kinds names for the port unit uUDPPort.
#define PORT_VIEW_UNIT(unit, view)             \
  const TPortKindView& PortKindView_##unit() { \
    return view;                               \
  }

// The factories of a kind whose port class is Port, its box Box and its page Page.
template <class Port, class Box>
TPortBox* NewBoxOf(QWidget* host, TMXPort& port) {
  return new Box(host, static_cast<Port&>(port));
}
template <class Page>
std::unique_ptr<TPortPage> NewPageOf(QWidget* page) {
  return std::make_unique<Page>(page);
}
