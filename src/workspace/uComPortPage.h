#pragma once

#include "uPortPage.h"

class QComboBox;
class QListWidget;
class QPushButton;
class TComPort;

// A serial port in the interface sheet's list.
class TPBCom : public TPortBox {
 public:
  TPBCom(QWidget* host, TComPort& port);
  void Refresh() override;
  void LangUpdate() override;
  TComPort* Com;
};

// The serial settings ("Serielle Schnittstelle") with the list of the serial ports found.
class TComPortPage : public TPortPage {
 public:
  explicit TComPortPage(QWidget* page);

  QComboBox* PortName;
  QComboBox* Baud;
  QComboBox* DataBits;
  QComboBox* Parity;
  QComboBox* StopBits;
  QComboBox* Dtr;
  QComboBox* Rts;
  QComboBox* Usb;  // "nicht gebunden" or a USB identity
  QListWidget* List;
  QPushButton* RefreshButton;

  // Edit-done of any field (the widgets call it; tests may too).
  void Commit();
  // The serial ports present, into the list and the "Port" drop-down.
  void UpdateCOMDevices();

  void LangUpdate() override;
  void UpdateAdresses() override { UpdateCOMDevices(); }

 protected:
  void ShowPort(const TMXPort& port) override;

 private:
  void fillUsbChoice(const TComPort& port);
  void writeUsb();
};

// The serial kind as the interface sheet shows it.
const TPortKindView& ComPortView();
