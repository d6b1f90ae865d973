#pragma once

#include "uPortPage.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TUDPPort;

// A UDP socket in the interface sheet's list.
class TPBUDP : public TPortBox {
 public:
  TPBUDP(QWidget* host, TUDPPort& port);
  void Refresh() override;
  void LangUpdate() override;
  TUDPPort* Udp;
};

// The UDP settings ("UDP Socket") with the list of this computer's addresses.
class TUDPPortPage : public TPortPage {
 public:
  explicit TUDPPortPage(QWidget* page);

  QComboBox* LocalIp;
  QLineEdit* LocalPort;
  QLineEdit* RemoteIp;
  QLineEdit* RemotePort;
  QListWidget* List;
  QPushButton* RefreshButton;

  // Edit-done of any field (the widgets call it; tests may too).
  void Commit();
  // This computer's addresses, into the list and the local "IP-Adresse".
  void UpdateIPAdresses();

  void LangUpdate() override;
  void UpdateAdresses() override { UpdateIPAdresses(); }
};

// The UDP kind as the interface sheet shows it.
const TPortKindView& UdpPortView();
