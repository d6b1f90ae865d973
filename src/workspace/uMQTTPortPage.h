#pragma once

#include "uPortPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class TMQTTPort;

// An MQTT broker connection in the interface sheet's list. Says "unverschlüsselt" when the
// connection would go without TLS to another computer.
class TPBMQTT : public TPortBox {
 public:
  TPBMQTT(QWidget* host, TMQTTPort& port);
  void Refresh() override;
  void LangUpdate() override;
  TMQTTPort* Mqtt;
  QLabel* Unencrypted;
};

// The MQTT settings: the broker and the login on the left, the messages on the right.
class TMQTTPortPage : public TPortPage {
 public:
  explicit TMQTTPortPage(QWidget* page);

  QLineEdit* Host;
  QLineEdit* PortNumber;
  QLineEdit* ClientId;
  QLineEdit* User;
  QLineEdit* Password;
  QLabel* PasswordNote;
  QCheckBox* Tls;
  QLineEdit* CaFile;
  QComboBox* Mode;
  QLineEdit* SubTopic;
  QLineEdit* PubTopic;
  QComboBox* Qos;
  QCheckBox* Retain;
  QCheckBox* Bridge;

  // Edit-done of any field (the widgets call it; tests may too). The password is taken only
  // when the user typed one.
  void Commit(bool passwordEdited);

  void LangUpdate() override;

 protected:
  void ShowPort(const TMXPort& port) override;
  void RowWritten(const TPortRow& row) override;

 private:
  void showReentry(bool needed);
};

// The MQTT kind as the interface sheet shows it.
const TPortKindView& MqttPortView();
