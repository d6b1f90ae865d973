/*
 * Composes button captions and turns clicks, presses and releases into value texts starting with
 * "F" or "S", which the element's SendValueText sends; free text goes through SendOrRefuse first,
 * so the input field can flash.
 */
#include "uSendModes.h"

#include "uValueText.h"

std::string ButtonCaptionText(const std::string& denom, const std::string& source, bool showDenom,
                              bool showSource) {
  if (showDenom && showSource) return denom + " =>" + source;
  if (showDenom) return denom;
  if (showSource) return "=>" + source;
  return {};
}

void SendOrRefuse(TMXAnimElement& e, const std::string& value, QWidget* field) {
  if (!e.SendReady()) return;
  // SendValueText would refuse this too, but without the flash; returning here also keeps a second
  // red bar from starting.
  if (!CommandSendable(e.OutChannel, value)) {
    if (field) FlashRefused(field);
    e.Animate(TAnim::akInvalid);
    return;
  }
  e.SendValueText(value);
}

void ButtonClickSend(TMXAnimElement& e, int mode, const std::string& freeText, double freeNumber,
                     QWidget* field) {
  switch (mode) {
    case bmStandard:
      e.SendValueText("F1");
      break;
    case bmFreeText:
      SendOrRefuse(e, "S" + freeText, field);
      break;
    case bmFreeNumber:
      e.SendValueText("F" + NumberToSendText(freeNumber));
      break;
    default:
      break;
  }
}

void ButtonPressSend(TMXAnimElement& e, int mode, bool down) {
  if (mode == bmDoubleNotify) e.SendValueText(down ? "F1" : "F0");
}
