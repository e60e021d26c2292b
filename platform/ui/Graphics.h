#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platformapi.h"

// Colours as 0x00BBGGRR; values with the top bit set name system colours.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clDefault = 0x20000000;

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
using TFontStyles = unsigned;

// A control's font. Until it is changed it follows the parent's font; a change applies at once.
// Height is the character height in pixels; a family that is not installed falls back through
// fontconfig to the nearest installed one.
class PLATFORM_API TFont {
public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  int Height() const { return FHeight; }
  void SetHeight(int pixels);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  // All four at once.
  void Assign(const std::string& name, int pixels, TFontStyles style = 0, TColor color = clWindowText);

  // Whether anything was set; an unset font follows the parent's.
  bool Changed() const { return FChanged; }
  std::function<void()> OnChange;  // the owning control applies the font

private:
  void Change();
  std::string FName = "MS Sans Serif";
  int FHeight = 11;
  TFontStyles FStyle = 0;
  TColor FColor = clWindowText;
  bool FChanged = false;
};

// An icon: one picture as PNG bytes (ExtractIconA hands them out; nobody frees them).
struct TIconRec {
  std::vector<std::uint8_t> Png;
};
using HICON = const TIconRec*;
