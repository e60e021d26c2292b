#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

class TStatusBar;
namespace uilayer {
class TPacedShow;
}

// Text holds each text as it is set; the screen shows a text that changes many times a second at
// most five times a second, the latest one always (a write's progress).
class PLATFORM_API TStatusPanel {
public:
  ~TStatusPanel();
  const std::string& Text() const { return FText; }
  void SetText(const std::string& text);
  int Width() const { return FWidth; }
  void SetWidth(int width);

private:
  friend class TStatusPanels;
  friend class TStatusBar;
  explicit TStatusPanel(TStatusBar* bar);
  TStatusBar* FBar;
  std::string FText;
  int FWidth = 50;
  std::unique_ptr<uilayer::TPacedShow> FShow;
};

class PLATFORM_API TStatusPanels {
public:
  TStatusPanel* Add();
  int Count() const { return static_cast<int>(FItems.size()); }
  TStatusPanel* Items(int index) const;  // null out of range

private:
  friend class TStatusBar;
  explicit TStatusPanels(TStatusBar* bar) : FBar(bar) {}
  TStatusBar* FBar;
  std::vector<std::unique_ptr<TStatusPanel>> FItems;
};

// Panels side by side, each with its width and text, left to right.
class PLATFORM_API TStatusBar : public TWinControl {
public:
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;
  TStatusPanels* Panels() { return &FPanels; }

private:
  friend class TStatusPanel;
  friend class TStatusPanels;
  void PanelsChanged();
  void PanelTextChanged(TStatusPanel* panel);
  TStatusPanels FPanels{this};
};

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };

// SetPosition limits the position to Min..Max and runs OnChange when the position really changes,
// as a user's move does. SetMin and SetMax keep the position inside the new range the same way
// (a Min above Max takes Max along, and a Max below Min takes Min along).
class PLATFORM_API TTrackBar : public TWinControl {
public:
  explicit TTrackBar(TComponent* owner);
  int Min() const { return FMin; }
  void SetMin(int v);
  int Max() const { return FMax; }
  void SetMax(int v);
  int Position() const { return FPosition; }
  void SetPosition(int v);
  int PageSize() const { return FPageSize; }
  void SetPageSize(int v);
  int Frequency() const { return FFrequency; }
  void SetFrequency(int v);
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation v);
  TTickMark TickMarks() const { return FTickMarks; }
  void SetTickMarks(TTickMark v);
  TTickStyle TickStyle() const { return FTickStyle; }
  void SetTickStyle(TTickStyle v);

  TNotifyEvent OnChange;

private:
  void ApplySlider();
  int FMin = 0, FMax = 10, FPosition = 0, FPageSize = 2, FFrequency = 1;
  TTrackBarOrientation FOrientation = trHorizontal;
  TTickMark FTickMarks = tmBottomRight;
  TTickStyle FTickStyle = tsAuto;
};
