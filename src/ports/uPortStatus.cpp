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
      return secondArgGiven
                 ? QT_TRANSLATE_NOOP("TPortStatus", "Broker %1 lehnt die Anmeldung ab (%2)")
                 : QT_TRANSLATE_NOOP("TPortStatus", "Broker %1 lehnt die Anmeldung ab");
    case TConnectFault::TlsFailed:
      return secondArgGiven ? QT_TRANSLATE_NOOP("TPortStatus", "TLS-Fehler bei %1 (%2)")
                            : QT_TRANSLATE_NOOP("TPortStatus", "TLS-Fehler bei %1");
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
    case TConnectFault::BadUserName:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "Benutzername abgelehnt: kein gültiges UTF-8 oder länger als "
                               "MQTT erlaubt");
    case TConnectFault::Other:
      return QT_TRANSLATE_NOOP("TPortStatus", "Fehler: %1");
  }
  return "";
}

// The same sentences with a known reason, %2; %3 the library's own words.
const char* withReason(TConnectFault f, bool wordsGiven) {
  switch (f) {
    case TConnectFault::NoAnswer:
      return wordsGiven ? QT_TRANSLATE_NOOP("TPortStatus", "Keine Antwort von %1: %2 (%3)")
                        : QT_TRANSLATE_NOOP("TPortStatus", "Keine Antwort von %1: %2");
    case TConnectFault::BrokerRefused:
      return wordsGiven
                 ? QT_TRANSLATE_NOOP("TPortStatus", "Broker %1 lehnt die Anmeldung ab: %2 (%3)")
                 : QT_TRANSLATE_NOOP("TPortStatus", "Broker %1 lehnt die Anmeldung ab: %2");
    case TConnectFault::TlsFailed:
      return wordsGiven ? QT_TRANSLATE_NOOP("TPortStatus", "TLS-Fehler bei %1: %2 (%3)")
                        : QT_TRANSLATE_NOOP("TPortStatus", "TLS-Fehler bei %1: %2");
    default:
      return nullptr;
  }
}

const char* reasonText(TConnectReason r) {
  switch (r) {
    case TConnectReason::None:
      return nullptr;
    case TConnectReason::ConnectionLost:
      return QT_TRANSLATE_NOOP("TPortStatus", "die Gegenseite hat die Verbindung beendet");
    case TConnectReason::ConnectionRefused:
      return QT_TRANSLATE_NOOP("TPortStatus", "dort nimmt niemand Verbindungen an");
    case TConnectReason::HostUnreachable:
      return QT_TRANSLATE_NOOP("TPortStatus", "der Rechner ist nicht erreichbar");
    case TConnectReason::TimedOut:
      return QT_TRANSLATE_NOOP("TPortStatus", "die Zeit ist abgelaufen");
    case TConnectReason::ProtocolError:
      return QT_TRANSLATE_NOOP("TPortStatus", "die Antwort ist kein MQTT");
    case TConnectReason::OutOfMemory:
      return QT_TRANSLATE_NOOP("TPortStatus", "der Speicher reicht nicht");
    case TConnectReason::TlsHandshake:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "der Aufbau der verschlüsselten Verbindung scheitert");
    case TConnectReason::CertificateUntrusted:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "das Zertifikat der Gegenseite ist nicht vertrauenswürdig");
    case TConnectReason::NotTls:
      return QT_TRANSLATE_NOOP("TPortStatus", "die Gegenseite spricht kein TLS");
    case TConnectReason::CaFileUnreadable:
      return QT_TRANSLATE_NOOP("TPortStatus", "die CA-Datei „%1“ lässt sich nicht lesen");
    case TConnectReason::RefusedProtocolVersion:
      return QT_TRANSLATE_NOOP("TPortStatus", "er kennt die MQTT-Version 3.1.1 nicht");
    case TConnectReason::RefusedIdentifier:
      return QT_TRANSLATE_NOOP("TPortStatus", "er nimmt die Client-ID nicht an");
    case TConnectReason::RefusedUnavailable:
      return QT_TRANSLATE_NOOP("TPortStatus", "der Dienst ist nicht verfügbar");
    case TConnectReason::RefusedBadLogin:
      return QT_TRANSLATE_NOOP("TPortStatus", "Benutzername oder Passwort ist falsch");
    case TConnectReason::RefusedNotAuthorised:
      return QT_TRANSLATE_NOOP("TPortStatus", "keine Berechtigung");
  }
  return nullptr;
}

// Each takes the whole text before it as %1.
const char* hintText(TConnectHint h) {
  switch (h) {
    case TConnectHint::None:
      return nullptr;
    case TConnectHint::BrokerWantsTls:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1. Verlangt der Broker TLS?");
    case TConnectHint::BrokerHasNoTls:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1. Ist das der TLS-Port des Brokers (meist 8883)?");
    case TConnectHint::CheckCaFile:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "%1. Hat die angegebene CA-Datei das Zertifikat des Brokers "
                               "unterschrieben?");
    case TConnectHint::GiveCaFile:
      return QT_TRANSLATE_NOOP("TPortStatus",
                               "%1. Für ein selbst signiertes Zertifikat die CA-Datei angeben.");
    case TConnectHint::BrokerRunning:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1. Läuft der Broker, und stimmt der Port?");
    case TConnectHint::LoginNeeded:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1. Verlangt der Broker Benutzername und Passwort?");
    case TConnectHint::CheckLogin:
      return QT_TRANSLATE_NOOP("TPortStatus", "%1. Stimmen Benutzername und Passwort?");
  }
  return nullptr;
}

QString tr(const char* source) {
  return QCoreApplication::translate("TPortStatus", source);
}

QString plainText(const TConnectError& e) {
  const QString arg1 = QString::fromStdString(e.Arg1);
  const QString arg2 = QString::fromStdString(e.Arg2);
  if (const char* reason = reasonText(e.Reason)) {
    // The CA file is named in the reason: no library words to add.
    const bool named = e.Reason == TConnectReason::CaFileUnreadable;
    if (const char* sentence = withReason(e.Fault, !named && !e.Arg2.empty())) {
      const QString why = named ? tr(reason).arg(arg2) : tr(reason);
      return named || e.Arg2.empty() ? tr(sentence).arg(arg1, why)
                                     : tr(sentence).arg(arg1, why, arg2);
    }
  }
  const QString text = tr(sourceText(e.Fault, !e.Arg2.empty()));
  if (text.contains(QLatin1String("%2"))) return text.arg(arg1, arg2);
  if (text.contains(QLatin1String("%1"))) return text.arg(arg1);
  return text;
}

}  // namespace

QString TConnectError::Text() const {
  const QString text = plainText(*this);
  const char* hint = hintText(Hint);
  return hint ? tr(hint).arg(text) : text;
}
