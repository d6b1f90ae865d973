#include "uPortStatus.h"

#include <QCoreApplication>

namespace {

// Shown texts, translated at the moment they are shown so a language switch takes effect.
const char* sourceText(TConnectFault f, bool secondArgGiven) {
  switch (f) {
    case TConnectFault::None:
      return "";
    case TConnectFault::DeviceNotFound:
      return QT_TRANSLATE_NOOP("TPortStatus", "Gerät %1 nicht gefunden");
    case TConnectFault::UsbDeviceNotFound:
      return secondArgGiven ? QT_TRANSLATE_NOOP("TPortStatus",
                                                "USB-Gerät %1 mit Seriennummer %2 nicht gefunden")
                            : QT_TRANSLATE_NOOP("TPortStatus", "USB-Gerät %1 nicht gefunden");
    case TConnectFault::WrongUsbDevice:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "An %1 steckt ein anderes Gerät als das gebundene USB-Gerät %2");
    case TConnectFault::PermissionDenied:
      return secondArgGiven
                 ? QT_TRANSLATE_NOOP("TPortStatus",
                                     "Keine Berechtigung für %1: das Gerät gehört der Gruppe "
                                     "„%2“. Den Benutzer in diese Gruppe aufnehmen "
                                     "(sudo usermod -aG %2 $USER) und neu anmelden.")
                 : QT_TRANSLATE_NOOP("TPortStatus", "Keine Berechtigung für %1");
    case TConnectFault::OwnerOnly:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Keine Berechtigung für %1: nur der Eigentümer „%2“ darf das "
                               "Gerät öffnen. Eine udev-Regel kann es einer Gruppe wie "
                               "„dialout“ zugänglich machen (Beispiel in der README).");
    case TConnectFault::DeviceBusy:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Gerät %1 ist belegt (ein anderes Programm nutzt es)");
    case TConnectFault::NotASerialLine:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1 ist keine serielle Schnittstelle");
    case TConnectFault::SettingsRefused:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "%1 nimmt die Einstellungen nicht an (Baudrate, Datenbits, "
                               "Parität, Stoppbits)");
    case TConnectFault::LineLost:
      return QT_TRANSLATE_NOOP("TPortStatus", "Verbindung zu %1 unterbrochen");
    case TConnectFault::AddressInUse:
      return QT_TRANSLATE_NOOP("TPortStatus", "Adresse %1 wird schon verwendet");
    case TConnectFault::HostNotFound:
      return QT_TRANSLATE_NOOP("TPortStatus", "Rechner %1 nicht gefunden");
    case TConnectFault::NotLocalAddress:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1 ist keine Adresse dieses Rechners");
    case TConnectFault::EmptyLocalPort:
      return QT_TRANSLATE_NOOP("TPortStatus", "Kein lokaler Port angegeben");
    case TConnectFault::InvalidPortNumber:
      return QT_TRANSLATE_NOOP("TPortStatus", "Ungültige Portnummer „%1“");
    case TConnectFault::NoAnswer:
      return secondArgGiven ? QT_TRANSLATE_NOOP("TPortStatus", "Keine Antwort von %1 (%2)")
                            : QT_TRANSLATE_NOOP("TPortStatus", "Keine Antwort von %1");
    case TConnectFault::NoAddress:
      return QT_TRANSLATE_NOOP("TPortStatus", "Keine URL angegeben");
    case TConnectFault::CertificateRefused:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Das Zertifikat von %1 ist nicht beglaubigt: eine CA-Datei "
                               "angeben, die es bestätigt (%2)");
    case TConnectFault::CaFileUnreadable:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Die CA-Datei „%1“ ist nicht lesbar oder enthält keine "
                               "Zertifikate (%2)");
    case TConnectFault::RedirectRefused:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "%1 leitet weiter nach %2: gefolgt wird nur zum selben Rechner "
                               "oder zu https. Die URL auf das Ziel ändern.");
    case TConnectFault::TooManyRedirects:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1 leitet mehr als %2-mal weiter");
    case TConnectFault::PasswordNeedsReentry:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Das gespeicherte Passwort ist hier nicht lesbar (Projekt eines "
                               "anderen Benutzers oder Rechners): bitte neu eingeben");
    case TConnectFault::BrokerRefused:
      return QT_TRANSLATE_NOOP("TPortStatus", "Broker %1 lehnt die Anmeldung ab: %2");
    case TConnectFault::TlsFailed:
      return QT_TRANSLATE_NOOP("TPortStatus", "TLS-Fehler bei %1: %2");
    case TConnectFault::TopicWildcard:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Thema „%1“ abgelehnt: ein Platzhalter (+ oder #) geht nicht in "
                               "einem Thema, an das gesendet oder die Kanalnummer angehängt "
                               "wird");
    case TConnectFault::TopicEmptyLevel:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Thema „%1“ abgelehnt: es hat eine leere Ebene (// oder / am "
                               "Anfang oder Ende)");
    case TConnectFault::TopicTooLong:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Thema „%1“ abgelehnt: länger als die %2 Bytes, die MQTT erlaubt");
    case TConnectFault::TopicInvalid:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Thema „%1“ abgelehnt: kein gültiges MQTT-Thema (UTF-8, "
                               "Platzhalter nur als ganze Ebene, # nur am Ende)");
    case TConnectFault::BadBrokerEntry:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Broker „%1“ abgelehnt: Name oder Name:Port erwartet");
    case TConnectFault::Other:
      return QT_TRANSLATE_NOOP("TPortStatus", "Fehler: %1");
  }
  return "";
}

}  // namespace

QString TConnectError::Text() const {
  const char* source = sourceText(Fault, !Arg2.empty());
  QString text = QCoreApplication::translate("TPortStatus", source);
  if (text.contains(QLatin1String("%2")))
    return text.arg(QString::fromStdString(Arg1), QString::fromStdString(Arg2));
  if (text.contains(QLatin1String("%1"))) return text.arg(QString::fromStdString(Arg1));
  return text;
}
