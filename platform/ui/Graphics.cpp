/*
 * Setters store their value, then call Change(), even when the value is the same as before.
 */
#include "platform/ui/Graphics.h"

void TFont::SetName(const std::string& name) {
  FName = name;
  Change();
}

void TFont::SetHeight(int pixels) {
  FHeight = pixels;
  Change();
}

void TFont::SetStyle(TFontStyles style) {
  FStyle = style;
  Change();
}

void TFont::SetColor(TColor color) {
  FColor = color;
  Change();
}

void TFont::Assign(const std::string& name, int pixels, TFontStyles style, TColor color) {
  FName = name;
  FHeight = pixels;
  FStyle = style;
  FColor = color;
  Change();
}

void TFont::Change() {
  // Raised before the callback, so OnChange already sees Changed() true.
  FChanged = true;
  if (OnChange) OnChange();
}
