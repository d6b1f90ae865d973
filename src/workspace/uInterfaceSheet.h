#pragma once

#include <QCoreApplication>
#include <QFrame>
#include <QPixmap>

#include <vector>

#include "uMXPorts.h"
#include "uView.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class TComPort;
class TInterfaceSheet;
class TUDPPort;
class TURLPort;

// The 44 x 12 kind pictures of the port boxes: "44x12_COM", "44x12_UDP", "44x12_URL"; drawn
// here, a null pixmap for any other name.
QPixmap PortKindPicture(const QString& name);

// One port in the list of the interface sheet: kind picture, title, a summary of the settings,
// the filter range, a status strip at the right edge and, below, why the port failed or its
// link health while it runs. The port owns its box (TMXPort::PortBox); freeing the port frees
// the box, which leaves the sheet's list. Main thread only.
class TPortBox : public QFrame, public IPortBox {
  Q_DECLARE_TR_FUNCTIONS(TPortBox)

 public:
  static constexpr int BoxHeight = 55;  // without a status text
  static const QColor BoxColor;
  static const QColor MarkedColor;
  static const QColor GreenMark;
  static const QColor RedMark;

  int Kind;  // 1 serial, 2 UDP, 3 URL
  QLabel* TitleLabel;
  QLabel* InfoLabel;
  QLabel* FilterLabel;
  TMXPort* Port;
  QWidget* StatusMark;
  QLabel* KindImage;
  // Beyond the summary: the reason of a failure, or the counters while the port runs.
  QLabel* HealthLabel;

  TPortBox(TInterfaceSheet* sheet, TMXPort* port, int kind);
  ~TPortBox() override;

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
  void SettingsChanged() override { Refresh(); }

  // The link health as the box shows it (also for tests).
  static QString HealthText(const TLinkStats& s);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void setInfo(const QString& text);

  TInterfaceSheet* m_sheet;  // null once the sheet is gone

 private:
  friend class TInterfaceSheet;
  void setHealth(const QString& text, const QColor& colour);
  TPortMark m_mark = TPortMark::Hidden;
};

class TPBCom : public TPortBox {
 public:
  TPBCom(TInterfaceSheet* sheet, TComPort* port);
  void Refresh() override;
  void LangUpdate() override;
  TComPort* Com;
};

class TPBUDP : public TPortBox {
 public:
  TPBUDP(TInterfaceSheet* sheet, TUDPPort* port);
  void Refresh() override;
  void LangUpdate() override;
  TUDPPort* Udp;
};

class TPBURL : public TPortBox {
 public:
  TPBURL(TInterfaceSheet* sheet, TURLPort* port);
  void Refresh() override;
  void LangUpdate() override;
  TURLPort* Url;
};

// The fields of the channel filter, the same on each settings page.
struct TFilterBlock {
  QCheckBox* Active = nullptr;
  QLineEdit* Low1 = nullptr;  // "#0", disabled: the broadcast channels
  QLineEdit* High1 = nullptr;
  QLineEdit* Low2 = nullptr;  // the port's own range
  QLineEdit* High2 = nullptr;
};

// The form of the "Schnittstelle" mode: the port boxes on the left, the selected port's
// settings on the right. Every change goes straight into the port. It installs the port box
// factory, so every port made while it exists gets its box here. Main thread only.
class TInterfaceSheet : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(TInterfaceSheet)

 public:
  static const QColor PanelColor;

  explicit TInterfaceSheet(QWidget* parent);
  ~TInterfaceSheet() override;

  QScrollArea* Background;
  QWidget* PanelPB;
  QScrollArea* ScrollBoxPB = nullptr;
  QWidget* BoxHost;  // the boxes' parent inside ScrollBoxPB
  QStackedWidget* Notebook1;
  QWidget* PageComPort;
  QWidget* PageUDPPort;
  QWidget* PageURLRequest;

  // Serial page.
  QLabel* ComTitle;
  QCheckBox* ComEnabled;
  QComboBox* ComPortName;
  QComboBox* ComBaud;
  QComboBox* ComDataBits;
  QComboBox* ComParity;
  QComboBox* ComStopBits;
  QComboBox* ComDtr;
  QComboBox* ComRts;
  QComboBox* ComUsb;  // "nicht gebunden" or a USB identity
  QListWidget* ComList;
  QPushButton* ComRefresh;
  // UDP page.
  QLabel* UdpTitle;
  QCheckBox* UdpEnabled;
  QComboBox* UdpLocalIp;
  QLineEdit* UdpLocalPort;
  QLineEdit* UdpRemoteIp;
  QLineEdit* UdpRemotePort;
  QListWidget* UdpList;
  QPushButton* UdpRefresh;
  // URL page.
  QLabel* UrlTitle;
  QCheckBox* UrlEnabled;
  QLineEdit* UrlEdit;
  QComboBox* UrlTimeout;
  QLineEdit* UrlUser;
  QLineEdit* UrlPassword;
  QLabel* UrlPasswordNote;  // shown while the stored password needs re-entry
  TFilterBlock Filter[3];   // serial, UDP, URL page

  std::vector<TPortBox*> PortBoxList;
  TPortBox* MarkedBox = nullptr;
  TPortBox* SelectedPortBox = nullptr;

  void SelectBox(TPortBox* box);
  void ClearSelection();
  void DeleteMarked();
  void RestackBoxes();
  void RefreshAllBoxes();
  void LangUpdateAll();
  void UpdateAdresses();
  void UpdateCOMDevices();
  void UpdateIPAdresses();
  void LangUpdate();
  void TestConnections();
  // Slow tick while connected: every box's strip and counters.
  void UpdateAllStatus();

  // Edit-done handlers of the pages (the widgets call them; tests may too).
  void CommitCom();
  void CommitUdp();
  void CommitUrl(bool passwordEdited);
  void CommitFilterActive(int page);
  // A "Bereich 2" field: the text as a bound 1..999, into the port and the field.
  void CommitFilterBound(QLineEdit* field);
  // The bound a "Bereich 2" text stands for: invalid, 0 or less give 1, 1000 or more 999.
  static int FilterBoundOf(const QString& text);

  // Called by a box's destructor.
  void BoxGone(TPortBox* box);
  void BoxAdded(TPortBox* box);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QWidget* settingsPanel(QWidget* page, QLabel*& title, QCheckBox*& enabled);
  QWidget* infoPanel(QWidget* page, const QString& caption, QListWidget*& list,
                     QPushButton*& refresh, QLabel*& captionLabel);
  void buildFilterBlock(QWidget* panel, int page);
  void buildComPage();
  void buildUdpPage();
  void buildUrlPage();
  void showPort(TPortBox* box);
  void showFilter(int page, const TMXPort& port);
  void setPanelEnabled(int page, bool enabled);
  void fillParity();
  void fillModemLines();
  void fillUsbChoice(const TComPort& port);
  void afterWrite();  // the selected box shows the new settings, its mark goes

  QLabel* m_comInfoCaption = nullptr;
  QLabel* m_udpInfoCaption = nullptr;
  std::vector<QLabel*> m_captions;  // re-captioned by LangUpdate, with their source texts
  std::vector<const char*> m_captionSources;
  bool m_filling = false;  // a page is being filled from the port: no writes back
};

// The interface view: the project's ports, added, set up and removed here.
class TInterfaceView : public TView {
  Q_DECLARE_TR_FUNCTIONS(TInterfaceView)

 public:
  explicit TInterfaceView(QWidget* workArea);

  QString Caption() const override { return tr("Schnittstelle"); }
  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;
  void Leave() override;
  void Retranslate() override;

  // 0 serial, 1 UDP, 2 URL; refused while connected.
  void AddPort(int kind);
  // The terminal's slow tick (through the main window): live status of every box.
  void SlowTick();

  TInterfaceSheet* Sheet() { return m_form; }

  TRibbonButton* BitBtnEntf;
  TRibbonButton* BitBtnCom;
  TRibbonButton* BitBtnUDP;
  TRibbonButton* BitBtnURL;
  TRibbonButton* ButtonTest;

 private:
  TInterfaceSheet* m_form;
  QWidget* m_page;
};
